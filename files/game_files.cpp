#include "files/game_files.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "util/printable.h"

namespace levelray {

namespace fs = std::filesystem;

namespace {

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code code;
    return fs::equivalent(a, b, code) && !code;
}

}  // namespace

GameFiles::GameFiles(const std::string& folder) {
    addFolder(folder);
    // The folder's own name may be spelled "q/id1/" or "q/id1/.": the file
    // system says whether it is the id1 beside it.
    fs::path own = fs::path(folder).lexically_normal();
    if (!own.has_filename()) own = own.parent_path();
    // "." and ".." have no name of their own to go beside.
    if (own.empty() || own.filename() == "." || own.filename() == "..") {
        std::error_code absolute;
        own = fs::absolute(own.empty() ? fs::path(".") : own, absolute).lexically_normal();
        if (!own.has_filename()) own = own.parent_path();
    }
    const fs::path parent = own.parent_path();
    const std::string base = parent.empty() ? std::string("id1") : (parent / "id1").string();
    std::error_code code;
    if (fs::is_directory(base, code) && !sameFolder(base, folder)) addFolder(base);
}

void GameFiles::addFolder(const std::string& folder) {
    folders_.push_back(folder);
    std::vector<std::shared_ptr<const FileTree>> archives;
    for (int number = 0;; ++number) {
        const std::string path = joinPath(folder, "pak" + std::to_string(number) + ".pak");
        const OpenedFile file = pathsOnDisk()->open(path);
        if (file.problem == OpenedFile::Problem::missing) break;
        if (!file.ok()) {
            problems_.push_back("Could not open archive " + path + ": " + file.reason);
            continue;
        }
        const OpenedArchive archive = openArchive(file.bytes, path, path);
        if (archive.status.ok()) {
            archives.push_back(archive.tree);
        } else if (archive.status.code == Status::Code::notFound) {
            problems_.push_back("archive " + path + " is damaged: not a PAK archive");
        } else {
            problems_.push_back(archive.status.message);
        }
    }
    places_.insert(places_.end(), archives.rbegin(), archives.rend());
    places_.push_back(folderTree(folder, folder));
}

GameFiles::Found GameFiles::find(const std::string& name) const {
    Found found;
    // A name that climbs out of the game folder or starts at the root would
    // let a level read any file, as an archive member of such a name is refused.
    const std::string refused = climbingName(name);
    if (!refused.empty()) {
        found.status = Status::invalid("refused: " + refused);
        found.file = {nullptr, name, util::printableLine(name, util::Utf8::escaped)};
        return found;
    }
    for (const std::shared_ptr<const FileTree>& place : places_) {
        const OpenedFile opened = place->open(name);
        if (opened.problem == OpenedFile::Problem::missing) continue;
        found.file = {place, name, place->shownName(name)};
        if (opened.ok()) {
            found.status = Status();
            found.bytes = opened.bytes;
        } else {
            // The caller names the file: the reason alone.
            found.status = Status::invalid(opened.reason);
        }
        return found;
    }
    return found;
}

std::string gameFolderOf(const FileRef& level) {
    const fs::path disk(level.diskFile());
    if (level.inArchive()) {
        const fs::path folder = disk.parent_path();
        return folder.empty() ? std::string(".") : folder.string();
    }
    const fs::path maps = disk.parent_path();
    if (maps.filename() != "maps") return std::string();
    const fs::path folder = maps.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace levelray
