#pragma once
// libarchive, opened the first time a release archive is read rather than linked, so that it is not
// loaded at every start of the app.
#include <archive.h>
#include <archive_entry.h>

#include "common/expected.hpp"

namespace korvo::update {

// The functions the extraction uses, named as in libarchive without its prefix.
struct ArchiveLibrary {
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
    decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&::archive_read_open) read_open = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_data_block) read_data_block = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_filter_code) filter_code = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_errno) error_number = nullptr;
    decltype(&::archive_set_error) set_error = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&::archive_entry_symlink) entry_symlink = nullptr;
    decltype(&::archive_entry_perm) entry_perm = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
};

// The library, opened once per process; later calls return the first outcome. Fails with "cannot load
// {soname}" or "{soname} has no {function}", the loader's reason as the cause.
common::result<const ArchiveLibrary*> archive_library();

}  // namespace korvo::update
