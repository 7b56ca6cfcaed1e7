// The one reader of ZIP archives (libzip): packages are opened through
// their central directory, entries by index, names decoded as the format
// says (UTF-8 when the entry is flagged so, else code page 437), and only
// stored and deflated entries without encryption may be read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "records/result.hpp"

struct zip;
struct zip_file;

namespace core::mapindex {

// A failure of the reader: the system's error when it failed to read the
// file, and always the reader's own words.
struct ZipFailure {
  std::error_code io;  // set when the cause was an input/output error
  std::string text;
};

struct ZipEntryInfo {
  std::string name;  // UTF-8
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

class ZipEntry {
 public:
  // Up to `size` bytes of the entry's data; 0 at its end. A damaged entry
  // (its checksum or length wrong, data that does not inflate) fails.
  records::Result<std::size_t, ZipFailure> read(char* data, std::size_t size);
  const ZipEntryInfo& info() const { return info_; }

 private:
  friend class ZipReader;
  struct Closer {
    void operator()(zip_file* file) const;
  };
  std::unique_ptr<zip_file, Closer> file_;
  ZipEntryInfo info_;
};

class ZipReader {
 public:
  // Takes over the descriptor (closed in every case) and reads the file
  // through it.
  static records::Result<ZipReader, ZipFailure> open(int fd);
  // As open, but reads the file through a read-only mapping of it, which
  // costs no seek per entry; falls back to the descriptor when the file
  // cannot be mapped. Only for files no other program writes to while they
  // are open (our own staged downloads): a mapped file cut short under the
  // reader ends the process.
  static records::Result<ZipReader, ZipFailure> open_mapped(int fd);

  std::uint64_t count() const { return count_; }
  records::Result<ZipEntryInfo, ZipFailure> info(std::uint64_t index) const;
  // Opens an entry for reading (its name and sizes with it); fails for a
  // method other than stored or deflated, an encrypted entry or a damaged
  // local header.
  records::Result<ZipEntry, ZipFailure> open_entry(std::uint64_t index) const;

 private:
  // Discards the archive; the file's mapping, if any, goes with the closer
  // itself, so only after the archive it backs (also when a reader is
  // moved over another).
  struct Closer {
    std::shared_ptr<void> mapping;
    void operator()(zip* archive) const;
  };
  static records::Result<ZipReader, ZipFailure> finish(zip* archive, std::shared_ptr<void> mapping);

  std::unique_ptr<zip, Closer> archive_;
  std::uint64_t count_ = 0;
};

}  // namespace core::mapindex
