// Overwrites memory that held a secret (a password, a key) before it is
// released, in a way the compiler may not drop as a dead store.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace records::json {

void secure_wipe(void* data, std::size_t size);
// Wipes the whole capacity, then empties the string.
void secure_wipe(std::string& text);
void secure_wipe(std::vector<char>& bytes);
void secure_wipe(std::vector<unsigned char>& bytes);

}  // namespace records::json
