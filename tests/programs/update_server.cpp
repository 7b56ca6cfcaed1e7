// A loopback HTTPS server for the self-update checks of whole programs:
// serves the files of a folder (one name per path, "/" + the file name),
// with a Content-Length, or chunked for a name that starts with "chunked-".
// It writes its certificate authority to FOLDER/ca.pem, prints its base
// address on one line once it listens, and serves until its standard input
// closes.
//
//   fake-update-server FOLDER
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fakes/https_fake.hpp"

namespace {

std::string read_all(const std::filesystem::path& file, bool& found) {
  std::ifstream in(file, std::ios::binary);
  found = static_cast<bool>(in);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake-update-server FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  fakes::HttpsFake fake([&folder](fakes::HttpsFake::Exchange& e) {
    const std::string name = e.request().path.substr(e.request().path.find_last_of('/') + 1);
    bool found = false;
    const std::string body = name.empty() || name == "ca.pem" ? std::string() : read_all(folder / name, found);
    if (!found) {
      e.send(fakes::HttpsFake::answer(404, "not here"));
      return;
    }
    if (!name.starts_with("chunked-")) {
      e.send(fakes::HttpsFake::answer(200, body));
      return;
    }
    e.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    constexpr std::size_t piece = 64 * 1024;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      if (!e.send(fakes::HttpsFake::chunk(std::string_view(body).substr(at, piece)))) return;
    }
    e.send("0\r\n\r\n");
  });
  std::ofstream(folder / "ca.pem", std::ios::binary) << fake.ca_pem();
  std::printf("%s\n", fake.base_address().c_str());
  std::fflush(stdout);
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}
