#include <gtest/gtest.h>

#include <string>

#include "app/run_plan.h"

namespace levelray {

TEST(RunPlan, LevelPathIsThePartBelowTheInput) {
    struct Row {
        const char* input;
        const char* shown;
        bool ok;
        const char* path;
    };
    const Row rows[] = {
        {"levels", "levels/id/start.bsp", true, "id/start"},
        {"levels/", "levels/id/start.bsp", true, "id/start"},
        {"levels//", "levels/start.bsp", true, "start"},
        {"dl", "dl/copper0.pak/maps/b_batt0.bsp", true, "copper0.pak/maps/b_batt0"},
        {"copper0.pak", "copper0.pak/maps/b_batt0.bsp", true, "maps/b_batt0"},
        {"/", "/maps/e1m1.bsp", true, "maps/e1m1"},
        // Empty and "." parts are dropped; ".." never leaves the output's folder.
        {"p.pak", "p.pak/maps//./x.bsp", true, "maps/x"},
        {"p.pak", "p.pak/../x.bsp", false, ""},
        {"p.pak", "p.pak/maps/.bsp", false, ""},
        {"p.pak", "p.pak/maps/...bsp", false, ""},
        // Only the last part loses its extension.
        {"in", "in/a.b/c", true, "a.b/c"},
        // Not below the input: the file name alone.
        {"other", "levels/x.bsp", true, "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        std::string path;
        EXPECT_EQ(levelPath(row.input, row.shown, path), row.ok);
        if (row.ok) {
            EXPECT_EQ(path, row.path);
        }
    }
}

}  // namespace levelray
