/*
 * Recognises game data and game programs on disk. A product maps to a folder name, which is
 * searched for in the game folder and must lead to a directory. A program is read through one
 * descriptor into a SHA-256 context and becomes a hexadecimal string, the form `known_build_title`
 * compares with its table. No state is kept between calls, and OpenSSL and system failures in
 * hashing come back as `Inspect` errors.
 */
#include "core/install/known_builds.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "host/folder_names.hpp"
#include "host/unique_fd.hpp"

namespace core::install {

std::string_view data_folder_name(Product product) {
  switch (product.value) {
    case Product::AlliedAssault: return "main";
    case Product::Spearhead: return "mainta";
    case Product::Breakthrough: return "maintt";
  }
  return "main";
}

std::optional<std::string_view> known_build_title(std::string_view digest) {
  // Table digests have 64 characters, so another length cannot match and ends the search early.
  if (digest.size() != 64) return std::nullopt;
  for (const auto& build : known_builds)
    if (build.sha256 == digest) return build.title;
  return std::nullopt;
}

std::optional<Product> data_folder_present(const std::filesystem::path& game_folder, Product product) {
  const auto folder = host::find_entry_ignoring_case(game_folder, data_folder_name(product));
  if (!folder) return std::nullopt;
  // `stat` follows links, so a link to a directory counts as the data folder, while a dangling
  // link or a plain file of that name counts as absent.
  struct stat st {};
  if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return product;
}

namespace {

// Lets `unique_ptr` release the context through OpenSSL on each return path of `hash_file`.
struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

InstallError inspect(const std::filesystem::path& path, std::error_code source) {
  return InstallError{InstallError::Kind::Inspect, path, source};
}

// Must be called straight after the failing call, before anything else can overwrite `errno`.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

records::Result<std::string, InstallError> hash_file(const std::filesystem::path& path) {
  // Opened without blocking so that a FIFO cannot stall us before the check.
  const host::UniqueFd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.get() < 0) return records::Err{inspect(path, last_error())};
  struct stat st {};
  // The check uses the open descriptor and not the path, so the file checked is the file read even
  // if the name is replaced meanwhile.
  if (::fstat(file.get(), &st) != 0) return records::Err{inspect(path, last_error())};
  if (!S_ISREG(st.st_mode)) return records::Err{inspect(path, std::make_error_code(std::errc::invalid_argument))};

  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return records::Err{inspect(path, std::make_error_code(std::errc::not_enough_memory))};

  unsigned char buffer[8192];
  for (;;) {
    // A read may return fewer bytes than asked for, so only `got` bytes are hashed; zero means end
    // of file.
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before it delivered data, so it is simply repeated.
      if (errno == EINTR) continue;
      return records::Err{inspect(path, last_error())};
    }
    if (got == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(got)) != 1)
      return records::Err{inspect(path, std::make_error_code(std::errc::io_error))};
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != 32)
    return records::Err{inspect(path, std::make_error_code(std::errc::io_error))};

  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  // Each byte gives two digits, high half first: 0xed becomes hex[14] and hex[13], "ed", so 32
  // bytes fill the 64 reserved characters.
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace core::install
