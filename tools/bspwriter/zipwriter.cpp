/*
 * Collects members in memory and has libarchive turn them into an archive when build is called,
 * its output appended to a vector through a callback. Format, compression and passphrase must be
 * set before the archive is opened, and each member's header goes before its data. build leaves
 * the collected members unchanged, so it can be called again.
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

la_ssize_t appendBytes(struct archive*, void* data, const void* bytes, size_t count) {
    auto& out = *static_cast<std::vector<uint8_t>*>(data);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + count);
    return la_ssize_t(count);
}

void check(struct archive* a, int result) {
    // Warnings pass; ARCHIVE_FAILED and ARCHIVE_FATAL, both below ARCHIVE_WARN, throw.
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
    std::vector<uint8_t> out;
    // Declared after out so that it is destroyed first: freeing an open archive may still call
    // appendBytes.
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(), archive_write_free);
    if (!a) throw std::runtime_error("ZIP writer: out of memory");
    check(a.get(), sevenZip_ ? archive_write_set_format_7zip(a.get()) : archive_write_set_format_zip(a.get()));
    // Keeps libarchive from padding the last block with zeros past the archive's end.
    check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
    if (!sevenZip_)
        check(a.get(), archive_write_set_options(a.get(), stored_ ? "zip:compression=store" : "zip:compression=deflate"));
    if (!passphrase_.empty()) {
        check(a.get(), archive_write_set_options(a.get(), "zip:encryption=zipcrypt"));
        check(a.get(), archive_write_set_passphrase(a.get(), passphrase_.c_str()));
    }
    check(a.get(), archive_write_open(a.get(), &out, nullptr, appendBytes, nullptr));
    for (const Member& m : members_) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> e(archive_entry_new(),
                                                                                archive_entry_free);
        archive_entry_set_pathname(e.get(), m.name.c_str());
        archive_entry_set_filetype(e.get(), m.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e.get(), m.folder ? 0755 : 0644);
        archive_entry_set_size(e.get(), la_int64_t(m.bytes.size()));
        check(a.get(), archive_write_header(a.get(), e.get()));
        // The call returns a byte count or a negative error; passing ARCHIVE_FATAL to check throws
        // with libarchive's message.
        if (!m.bytes.empty() && archive_write_data(a.get(), m.bytes.data(), m.bytes.size()) < 0)
            check(a.get(), ARCHIVE_FATAL);
    }
    // Closing writes the archive's directory, so out is complete only after it, and a failure here
    // still throws.
    check(a.get(), archive_write_close(a.get()));
    return out;
}

bool ZipWriter::writeFile(const std::string& path) const { return bspwriter::writeFile(path, build()); }

}  // namespace bspwriter

}  // namespace levelray
