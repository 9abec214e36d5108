#pragma once

// A game's files as the game finds them: a game folder's archives
// pak0.pak, pak1.pak, ... searched from the highest number down, then its
// loose files; then those of the base game folder id1 beside it. A mod's
// files so stand in for the base game's of the same name.

#include <memory>
#include <string>
#include <vector>

#include "files/file_source.h"
#include "util/status.h"

namespace levelray {

class GameFiles {
public:
    // The search path of the game folder `folder`: the base game's id1
    // beside it comes after it unless `folder` is that id1 itself. Archives
    // are numbered from pak0.pak on, as far as the numbers run without a
    // gap. Each archive's directory is read here, once.
    explicit GameFiles(const std::string& folder);

    struct Found {
        // ok; notFound: in none of the places (no message); invalid: the
        // first place that has it cannot give it (the message says why,
        // an archive's naming the archive; file.shown names the file), or
        // the name is refused: it climbs out of the game folder ("..") or
        // is absolute (file.shown is the name, escaped; no place searched).
        Status status{Status::Code::notFound, ""};
        FileRef file;  // ok: where it was found; file.shown names it, "q/id1/pak0.pak/progs/ogre.mdl"
        std::shared_ptr<const ByteSource> bytes;  // ok: its bytes
    };
    // The first file named `name` ('/'-separated, "progs/ogre.mdl") in
    // search order. Names come from levels: one with a ".." part or an
    // absolute one is refused.
    Found find(const std::string& name) const;

    // The game folders searched, as given and in order: "q/mymod", "q/id1".
    const std::vector<std::string>& folders() const { return folders_; }
    // The archives and folders searched, in order.
    const std::vector<std::shared_ptr<const FileTree>>& places() const { return places_; }
    // Archives of the search path that could not be read, each a message
    // naming it; the search passes over them.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    void addFolder(const std::string& folder);

    std::vector<std::string> folders_;
    std::vector<std::shared_ptr<const FileTree>> places_;
    std::vector<std::string> problems_;
};

// The game folder of a level: for "q/mymod/maps/x.bsp" it is "q/mymod", for
// a level inside an archive the folder holding the archive on disk
// ("q/mymod/pak0.pak/maps/x.bsp": "q/mymod"). Empty when a loose level lies
// in no folder named maps.
std::string gameFolderOf(const FileRef& level);

}  // namespace levelray
