/*
 * Makes minisign keys and signatures by running the minisign program through the shell. Paths and
 * comments go through shell_quote into a command line, run_command runs it and hands back its
 * status and output, and a status other than 0 becomes problem_ or an empty optional. The
 * constructor has to succeed, as ok() tells, before key_setting, sign_file or sign can give a
 * usable result.
 */
#include "tests/fakes/minisign_fixture.hpp"

#include <openssl/evp.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace fakes {

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock also writes a closing NUL that its count leaves out, hence the extra byte: 4
  // bytes in need 9 here, and the resize cuts that to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // A quote can't stand inside single quotes, so it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

CommandRun run_command(const std::string& command_line) {
  CommandRun run;
  // With /dev/null as its input, a command that reads standard input meets end of file instead of
  // waiting.
  FILE* pipe = ::popen((command_line + " </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

MinisignKeys::MinisignKeys() {
  const auto pub = folder_ / "release.pub";
  const auto sec = folder_ / "release.key";
  const CommandRun made =
      run_command("minisign -G -W -p " + shell_quote(pub.string()) + " -s " + shell_quote(sec.string()));
  if (made.status != 0) {
    problem_ = "minisign -G failed (" + std::to_string(made.status) + "): " + made.output;
    return;
  }
  // ok() looks at public_file_, so the paths are set only once minisign succeeded.
  public_file_ = pub;
  secret_file_ = sec;
}

std::string MinisignKeys::key_setting() const { return base64(read_file(public_file_)); }

std::optional<std::string> MinisignKeys::sign_file(const std::filesystem::path& file, std::string_view comment,
                                                   bool legacy) const {
  const auto sig = std::filesystem::path(file.string() + ".minisig");
  const CommandRun signed_run = run_command("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                                            shell_quote(secret_file_.string()) + " -m " + shell_quote(file.string()) +
                                            " -x " + shell_quote(sig.string()) + " -t " + shell_quote(comment));
  if (signed_run.status != 0) return std::nullopt;
  return read_file(sig);
}

std::optional<std::string> MinisignKeys::sign(std::string_view bytes, std::string_view comment, bool legacy) const {
  // Each call reuses this name; the signature is returned as text, so it outlives the next call.
  const auto file = folder_.write("package", bytes);
  auto text = sign_file(file, comment, legacy);
  if (!text) return std::nullopt;
  return base64(*text);
}

}  // namespace fakes
