/*
 * Gives the engine a single open archive. SciterOpenArchive checks the bytes with openArchive and
 * keeps the reader under a new handle, SciterGetArchiveItem finds paths in it, and
 * SciterCloseArchive drops it.
 */
#include "Archives.h"

#include <map>
#include <memory>

#include "Front.h"
#include "sciter/Archive.h"

namespace zelvane::sciter::engine {
namespace {

// One archive open at a time: opening another closes the earlier one.
struct OpenArchive {
    ArchiveHandle handle = 0;
    std::unique_ptr<ArchiveReader> reader;
};

OpenArchive& openArchiveSlot()
{
    static OpenArchive slot;
    return slot;
}

// Only ever grows, so each successful open gets a handle that no earlier open had, and a stale
// handle never matches the slot.
ArchiveHandle lastArchive = 0;

}

ArchiveHandle SciterOpenArchive(const unsigned char* bytes, std::uint32_t length)
{
    if (bytes == nullptr) {
        return 0;
    }
    ArchiveOpenResult opened = openArchive(std::span(reinterpret_cast<const std::byte*>(bytes), length));
    // A failed open returns before the slot is touched, so the archive that was open before stays
    // usable.
    if (!opened.error.empty()) {
        // The reader's text says that the archive is damaged, and how.
        engineMessage(OutputSeverity::Error, opened.error);
        return 0;
    }
    OpenArchive& slot = openArchiveSlot();
    slot.handle = ++lastArchive;
    slot.reader = std::make_unique<ArchiveReader>(std::move(opened.reader));
    return slot.handle;
}

bool SciterGetArchiveItem(ArchiveHandle archive, const char16_t* path, const unsigned char** data,
                          std::uint32_t* length)
{
    const OpenArchive& slot = openArchiveSlot();
    // The archive == 0 check also covers a closed or never-filled slot, whose handle is 0 and
    // whose reader is null.
    if (archive == 0 || archive != slot.handle || path == nullptr || data == nullptr || length == nullptr) {
        return false;
    }
    const auto member = slot.reader->find(std::u16string_view(path));
    if (!member) {
        return false;
    }
    *data = reinterpret_cast<const unsigned char*>(member->data());
    *length = static_cast<std::uint32_t>(member->size());
    return true;
}

bool SciterCloseArchive(ArchiveHandle archive)
{
    OpenArchive& slot = openArchiveSlot();
    if (archive == 0 || archive != slot.handle) {
        return false;
    }
    // Assigning a default slot sets the handle to 0 and destroys the reader.
    slot = OpenArchive{};
    return true;
}

}
