// Writes the manual page and the bash completion of levelray from its option
// table: write_usage_pages MANUAL COMPLETION. Run by the build.
#include <cstdio>
#include <fstream>
#include <string>

#include "app/options.h"
#include "app/usage_pages.h"

namespace {

bool writeFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return true;
    std::fprintf(stderr, "write_usage_pages: could not write %s\n", path);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_usage_pages MANUAL COMPLETION\n");
        return 2;
    }
    const auto options = levelray::optionDocs();
    const bool ok = writeFile(argv[1], levelray::manualPage(options, levelray::versionText())) &&
                    writeFile(argv[2], levelray::bashCompletion(options));
    return ok ? 0 : 1;
}
