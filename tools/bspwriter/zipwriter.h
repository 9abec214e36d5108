#pragma once

// Builds ZIP archives in memory for tests and fuzz seeds, through
// libarchive's writer: the members in the order added, all deflated or all
// stored.

#include <cstdint>
#include <string>
#include <vector>

namespace levelray {

namespace bspwriter {

class ZipWriter {
public:
    explicit ZipWriter(bool stored = false) : stored_(stored) {}
    // A 7z archive in place of a ZIP one, its members compressed with LZMA.
    void writeSevenZip() { sevenZip_ = true; }

    void add(const std::string& name, std::vector<uint8_t> bytes);
    // A folder entry ("maps/").
    void addFolder(const std::string& name);
    // Every member is encrypted with the traditional PKWARE cipher under
    // this passphrase.
    void encryptWith(const std::string& passphrase) { passphrase_ = passphrase; }

    // Throws std::runtime_error when libarchive refuses.
    std::vector<uint8_t> build() const;
    bool writeFile(const std::string& path) const;

private:
    struct Member {
        std::string name;
        std::vector<uint8_t> bytes;
        bool folder = false;
    };
    bool stored_;
    bool sevenZip_ = false;
    std::vector<Member> members_;
    std::string passphrase_;
};

// A ZIP archive of one stored member in ZIP64 form: its sizes and offset in
// a ZIP64 extra field, the directory found through a ZIP64 end record.
std::vector<uint8_t> zip64Stored(const std::string& name, const std::vector<uint8_t>& bytes);

// A 7z archive whose header is encrypted (its coder is AES): nothing of it
// can be read without the passphrase.
std::vector<uint8_t> sevenZipWithEncryptedHeader();

}  // namespace bspwriter

}  // namespace levelray
