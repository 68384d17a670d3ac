/*
 * Loads libarchive at run time and gives the extraction code a table of function pointers to call
 * it through. One function opens the shared library and fills the table by symbol name; the other
 * runs it once for the process and lets callers share the one table by pointer. A caller gets a
 * complete table or an error, so no pointer in it needs a check of its own.
 */
#include "archive_library.hpp"

#include "common/shared_library.hpp"

namespace korvo::update {
namespace {

common::result<ArchiveLibrary> open_archive_library() {
    auto library = common::open_shared_library(KORVO_ARCHIVE_SONAME);
    if (!library) return common::fail(library.error());
    ArchiveLibrary archive;
    // Each symbol name must stay beside its own field, whose type is taken from that function's
    // declaration in the libarchive headers. archive_errno goes to error_number because errno is a
    // macro and would be expanded in a field name.
    auto bound = common::all_bound({
        common::bind_function(*library, "archive_read_new", archive.read_new),
        common::bind_function(*library, "archive_read_support_filter_gzip", archive.read_support_filter_gzip),
        common::bind_function(*library, "archive_read_support_format_tar", archive.read_support_format_tar),
        common::bind_function(*library, "archive_read_open", archive.read_open),
        common::bind_function(*library, "archive_read_next_header", archive.read_next_header),
        common::bind_function(*library, "archive_read_data_block", archive.read_data_block),
        common::bind_function(*library, "archive_read_free", archive.read_free),
        common::bind_function(*library, "archive_filter_code", archive.filter_code),
        common::bind_function(*library, "archive_error_string", archive.error_string),
        common::bind_function(*library, "archive_errno", archive.error_number),
        common::bind_function(*library, "archive_set_error", archive.set_error),
        common::bind_function(*library, "archive_entry_pathname", archive.entry_pathname),
        common::bind_function(*library, "archive_entry_filetype", archive.entry_filetype),
        common::bind_function(*library, "archive_entry_hardlink", archive.entry_hardlink),
        common::bind_function(*library, "archive_entry_symlink", archive.entry_symlink),
        common::bind_function(*library, "archive_entry_perm", archive.entry_perm),
        common::bind_function(*library, "archive_entry_size", archive.entry_size),
    });
    // One missing symbol fails the whole load, so a half-filled table never leaves this function.
    if (!bound) return common::fail(bound.error());
    return archive;
}

}  // namespace

common::result<const ArchiveLibrary*> archive_library() {
    return common::opened_once<ArchiveLibrary, open_archive_library>();
}

}  // namespace korvo::update
