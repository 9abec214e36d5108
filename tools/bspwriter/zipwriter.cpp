/*
 * Produces ZIP and 7z archives in memory. ZipWriter collects members and settings, and build
 * replays them through a fresh libarchive writer whose output callback appends to a vector, so it
 * can be called repeatedly. The two free functions assemble their archives byte by byte instead,
 * using put for little-endian fields and crcOf for checksums. In those, offsets and sizes are
 * taken from the growing output, so the order of the writes matters.
 */
#include "bspwriter/zipwriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#include "bspwriter/file.h"

namespace levelray {

namespace bspwriter {

namespace {

// Returning the full count tells libarchive that the whole block was taken.
la_ssize_t appendBytes(struct archive*, void* data, const void* bytes, size_t count) {
    auto& out = *static_cast<std::vector<uint8_t>*>(data);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + count);
    return la_ssize_t(count);
}

void check(struct archive* a, int result) {
    // libarchive's failure codes lie below ARCHIVE_WARN, so success and mere warnings pass, while
    // failed and fatal results throw.
    if (result < ARCHIVE_WARN) {
        const char* why = archive_error_string(a);
        throw std::runtime_error(std::string("ZIP writer: ") + (why ? why : "failed"));
    }
}

}  // namespace

void ZipWriter::add(const std::string& name, std::vector<uint8_t> bytes) {
    members_.push_back({name, std::move(bytes), false});
}

void ZipWriter::addFolder(const std::string& name) { members_.push_back({name, {}, true}); }

std::vector<uint8_t> ZipWriter::build() const {
    // Declared before the archive handle so that it is destroyed after it: freeing an unfinished
    // archive during an exception may still call appendBytes on this vector.
    std::vector<uint8_t> out;
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(), archive_write_free);
    if (!a) throw std::runtime_error("ZIP writer: out of memory");
    check(a.get(), sevenZip_ ? archive_write_set_format_7zip(a.get()) : archive_write_set_format_zip(a.get()));
    // A last-block size of 1 stops libarchive from padding the end of the output to a full block.
    check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
    // The compression option is addressed to the ZIP format, so stored_ has no effect on a 7z
    // archive.
    if (!sevenZip_)
        check(a.get(), archive_write_set_options(a.get(), stored_ ? "zip:compression=store" : "zip:compression=deflate"));
    if (!passphrase_.empty()) {
        check(a.get(), archive_write_set_options(a.get(), "zip:encryption=zipcrypt"));
        check(a.get(), archive_write_set_passphrase(a.get(), passphrase_.c_str()));
    }
    // The format, options and passphrase have to be set before this call; libarchive accepts them
    // only on an unopened archive.
    check(a.get(), archive_write_open(a.get(), &out, nullptr, appendBytes, nullptr));
    for (const Member& m : members_) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> e(archive_entry_new(),
                                                                                archive_entry_free);
        archive_entry_set_pathname(e.get(), m.name.c_str());
        archive_entry_set_filetype(e.get(), m.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e.get(), m.folder ? 0755 : 0644);
        archive_entry_set_size(e.get(), la_int64_t(m.bytes.size()));
        check(a.get(), archive_write_header(a.get(), e.get()));
        // Folders and empty files consist of a header alone. archive_write_data returns a byte
        // count or a negative code, so a failure is passed to check as fatal to throw with
        // libarchive's message.
        if (!m.bytes.empty() && archive_write_data(a.get(), m.bytes.data(), m.bytes.size()) < 0)
            check(a.get(), ARCHIVE_FATAL);
    }
    // Closing writes the archive's directory through the callback. Leaving it to the handle's
    // destructor would be too late, since out is returned first.
    check(a.get(), archive_write_close(a.get()));
    return out;
}

bool ZipWriter::writeFile(const std::string& path) const { return bspwriter::writeFile(path, build()); }

namespace {

// bytes may be at most 8, the width of value; higher bytes beyond the requested count are dropped.
void put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The ZIP checksum (CRC-32, reflected, polynomial 0xEDB88320), a bit at a
// time: fixtures are small.
uint32_t crcOf(const std::vector<uint8_t>& bytes) {
    // Starting with all ones and inverting at the end are part of the standard CRC-32. Empty input
    // gives 0, and the text "123456789" gives 0xCBF43926.
    uint32_t c = 0xffffffffu;
    for (uint8_t b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

}  // namespace

std::vector<uint8_t> zip64Stored(const std::string& name, const std::vector<uint8_t>& bytes) {
    const uint32_t crc = crcOf(bytes);
    std::vector<uint8_t> out;
    // Local header: sizes in the extra field.
    put(out, 0x04034b50, 4);
    put(out, 45, 2);
    put(out, 0, 2);
    put(out, 0, 2);  // stored
    put(out, 0, 4);  // time and date
    put(out, crc, 4);
    // All ones in a 32-bit size sends the reader to the ZIP64 extra field for the real value.
    put(out, 0xffffffffu, 4);
    put(out, 0xffffffffu, 4);
    put(out, name.size(), 2);
    // The extra field is a 2-byte id, a 2-byte length and two 8-byte sizes: 4 + 16 = 20. The
    // directory entry adds an 8-byte offset, hence its 28 and 24.
    put(out, 20, 2);
    out.insert(out.end(), name.begin(), name.end());
    put(out, 1, 2);
    put(out, 16, 2);
    put(out, bytes.size(), 8);
    put(out, bytes.size(), 8);
    out.insert(out.end(), bytes.begin(), bytes.end());
    // The directory entry: sizes and offset in the extra field.
    const uint64_t directory = out.size();
    put(out, 0x02014b50, 4);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 4);
    put(out, crc, 4);
    put(out, 0xffffffffu, 4);
    put(out, 0xffffffffu, 4);
    put(out, name.size(), 2);
    put(out, 28, 2);
    put(out, 0, 2);  // comment
    put(out, 0, 2);  // disk
    put(out, 0, 2);  // internal attributes
    put(out, 0, 4);  // external attributes
    put(out, 0xffffffffu, 4);
    out.insert(out.end(), name.begin(), name.end());
    put(out, 1, 2);
    put(out, 24, 2);
    put(out, bytes.size(), 8);
    put(out, bytes.size(), 8);
    // The local header's offset is 0 because the archive begins with it.
    put(out, 0, 8);
    // Measured before the end records are appended. For a 5-byte name and 100 bytes of data, the
    // directory starts at 30 + 5 + 20 + 100 = 155, takes 46 + 5 + 28 = 79 bytes, and the ZIP64 end
    // record begins at 234.
    const uint64_t directorySize = out.size() - directory;
    // The ZIP64 end record, its locator, and the end record that sends there.
    const uint64_t record = out.size();
    put(out, 0x06064b50, 4);
    // The record's size leaves out its signature and this field itself: 56 - 12 = 44.
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, 1, 8);
    put(out, 1, 8);
    put(out, directorySize, 8);
    put(out, directory, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, record, 8);
    put(out, 1, 4);
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    // Saturated counts, size and offset make the reader follow the locator to the ZIP64 record.
    put(out, 0xffff, 2);
    put(out, 0xffff, 2);
    put(out, 0xffffffffu, 4);
    put(out, 0xffffffffu, 4);
    put(out, 0, 2);
    return out;
}

std::vector<uint8_t> sevenZipWithEncryptedHeader() {
    // The header, itself packed in the one stream before it: a folder of one
    // AES coder.
    const std::vector<uint8_t> header = {
        0x17,                                            // an encoded header
        0x06, 0x00, 0x01, 0x09, 0x10, 0x00,              // one packed stream of 16 bytes at 0
        0x07, 0x0b, 0x01, 0x00,                          // one folder, given here
        0x01, 0x24, 0x06, 0xf1, 0x07, 0x01, 0x01, 0x13,  // one coder: AES, one byte of properties
        0x0c, 0x10,                                      // inflating to 16 bytes
        0x00,                                            // end of the folders
        0x00,                                            // end of the streams
    };
    // The length has to agree with the 16 bytes the header declares for its packed stream.
    const std::vector<uint8_t> packed(16, 0x5a);
    std::vector<uint8_t> start;
    // The offset counts from the end of the 32-byte signature header, so 16 puts the header at
    // byte 48, right after the packed stream.
    put(start, packed.size(), 8);  // where the header lies after the signature header
    put(start, header.size(), 8);
    put(start, crcOf(header), 4);
    std::vector<uint8_t> out = {'7', 'z', 0xbc, 0xaf, 0x27, 0x1c, 0, 4};
    // This checksum covers start, which already contains the header's own checksum, so start must
    // be complete first.
    put(out, crcOf(start), 4);
    out.insert(out.end(), start.begin(), start.end());
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), header.begin(), header.end());
    return out;
}

}  // namespace bspwriter

}  // namespace levelray
