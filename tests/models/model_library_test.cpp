#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bspwriter/modelwriter.h"
#include "models/model_library.h"
#include "tests/support/temp_folder.h"

namespace levelray {

namespace {

// The files of a run are read once: a batch's levels share them, even when
// the file changes in between.
TEST(ModelLibrary, ReadsEachFileOnceAndRemembersWhatIsMissing) {
    TempFolder folder("library_once");
    const std::filesystem::path game = folder.path / "id1";
    std::filesystem::create_directories(game / "progs");
    ASSERT_TRUE(modelwriter::writeFile((game / "progs/a.mdl").string(),
                                       modelwriter::aliasModel(modelwriter::squareModel(8, 4, 10))));
    ModelLibrary library;
    const auto first = library.get(game.string(), "progs/a.mdl");
    ASSERT_EQ(first->state, ModelFile::State::alias);
    EXPECT_EQ(first->shown, (game / "progs/a.mdl").string());
    ASSERT_TRUE(modelwriter::writeFile((game / "progs/a.mdl").string(), {'J', 'U', 'N', 'K'}));
    EXPECT_EQ(library.get(game.string(), "progs/a.mdl"), first);
    EXPECT_EQ(library.get(game.string(), "progs/b.mdl")->state, ModelFile::State::missing);
    ASSERT_TRUE(modelwriter::writeFile((game / "progs/b.mdl").string(),
                                       modelwriter::aliasModel(modelwriter::squareModel(8, 4, 10))));
    EXPECT_EQ(library.get(game.string(), "progs/b.mdl")->state, ModelFile::State::missing);
    // A new run reads the files as they are now; a file past the budget is refused.
    ModelLibrary small(100);
    const auto damaged = small.get(game.string(), "progs/b.mdl");
    EXPECT_EQ(damaged->state, ModelFile::State::damaged);
    EXPECT_EQ(damaged->reason, "its " + std::to_string(std::filesystem::file_size(game / "progs/b.mdl")) +
                                   " bytes take the models past their memory budget of 100 bytes");
    EXPECT_EQ(small.get(game.string(), "progs/a.mdl")->reason, "no alias model (does not begin with IDPO)");
}

}  // namespace

}  // namespace levelray
