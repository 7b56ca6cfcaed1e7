/*
 * Wraps libzip so that archives and entries close themselves and errors come back as ZipFailure
 * values. Opening by descriptor or by mapping ends in finish, which takes ownership of the archive
 * and stores its entry count; entries are then described or opened by index. An open entry reads
 * through its archive, so the reader must stay alive while the entry is in use.
 */
#include "core/mapindex/zip_reader.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace core::mapindex {
namespace {

// Copies the text, because libzip's string belongs to the error object and goes when that is
// finished or closed. Failures that are not system errors leave `io` empty.
ZipFailure failure_of(zip_error_t* error) {
  ZipFailure out;
  out.text = zip_error_strerror(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
    out.io = std::error_code(zip_error_code_system(error), std::generic_category());
  return out;
}

}  // namespace

void ZipEntry::Closer::operator()(zip_file* file) const { zip_fclose(file); }
// Discarding frees the archive without trying to write anything back.
void ZipReader::Closer::operator()(zip* archive) const { zip_discard(archive); }

records::Result<ZipReader, ZipFailure> ZipReader::open(int fd) {
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  // libzip takes over the descriptor only on success, so a failed open must close it here.
  if (archive == nullptr) {
    ::close(fd);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    auto out = failure_of(&error);
    zip_error_fini(&error);
    return records::Err{std::move(out)};
  }
  return finish(archive, nullptr);
}

records::Result<ZipReader, ZipFailure> ZipReader::open_mapped(int fd) {
  struct stat st {};
  // An empty file cannot be mapped, and the size of anything but a regular file says little, so
  // both go to the plain reader.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return open(fd);
  const auto size = static_cast<std::size_t>(st.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return open(fd);
  ::close(fd);
  // The mapping outlasts its closed descriptor; this owner unmaps it on every early return below.
  std::shared_ptr<void> mapping(data, [size](void* at) { ::munmap(at, size); });
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which is the mapping's to release.
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (source == nullptr) {
    auto out = failure_of(&error);
    zip_error_fini(&error);
    return records::Err{std::move(out)};
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    zip_source_free(source);
    auto out = failure_of(&error);
    zip_error_fini(&error);
    return records::Err{std::move(out)};
  }
  zip_error_fini(&error);
  return finish(archive, std::move(mapping));
}

records::Result<ZipReader, ZipFailure> ZipReader::finish(zip* archive, std::shared_ptr<void> mapping) {
  ZipReader reader;
  // Owned before the count is asked for, so a failure there still discards the archive.
  reader.archive_ = std::unique_ptr<zip, Closer>(archive, Closer{std::move(mapping)});
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return records::Err{failure_of(zip_get_error(archive))};
  reader.count_ = static_cast<std::uint64_t>(count);
  return reader;
}

records::Result<ZipEntryInfo, ZipFailure> ZipReader::info(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_STRICT, &stat) != 0)
    return records::Err{failure_of(zip_get_error(archive_.get()))};
  ZipEntryInfo info;
  info.name = stat.name != nullptr ? stat.name : "";
  info.size = stat.size;
  info.crc = stat.crc;
  return info;
}

records::Result<ZipEntry, ZipFailure> ZipReader::open_entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_STRICT, &stat) != 0)
    return records::Err{failure_of(zip_get_error(archive_.get()))};
  // A field of the stat means something only when its flag is set, so an unset one is not judged.
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
    return records::Err{ZipFailure{{}, "compression method not supported"}};
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
    return records::Err{ZipFailure{{}, "encrypted entries are not supported"}};
  zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
  if (file == nullptr) return records::Err{failure_of(zip_get_error(archive_.get()))};
  ZipEntry entry;
  entry.file_.reset(file);
  entry.info_.name = stat.name != nullptr ? stat.name : "";
  entry.info_.size = stat.size;
  entry.info_.crc = stat.crc;
  return entry;
}

records::Result<std::size_t, ZipFailure> ZipEntry::read(char* data, std::size_t size) {
  // A negative result is an error and must be caught before the cast, which would turn -1 into a
  // huge size.
  const zip_int64_t n = zip_fread(file_.get(), data, size);
  if (n < 0) return records::Err{failure_of(zip_file_get_error(file_.get()))};
  return static_cast<std::size_t>(n);
}

}  // namespace core::mapindex
