/*
 * Keeps an object's members in a sorted vector: normalize() brings a list in any order into key
 * order without duplicates, and find(), set() and erase() rely on that order for a binary search.
 * set() and push_back() may start from null; on another wrong kind the std::get behind them
 * throws.
 */
#include "records/json/value.hpp"

#include <algorithm>

namespace records::json {

namespace {

Object::const_iterator lower(const Object& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}

}  // namespace

void normalize(Object& members) {
  if (members.size() < 2) return;
  // For b=1, a=1, b=2 the sort gives a=1, b=1, b=2, and the loop skips b=1 because the next key is
  // equal. Without a stable sort the later b might not stay last.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  // Keep the last member of each run of equal keys.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
}

Value::Value(Object o) {
  normalize(o);
  data_ = std::move(o);
}

double Value::as_double() const {
  // Integers beyond 2^53 may be rounded; a value that is no number gives 0.0.
  switch (kind()) {
    case Kind::Int: return static_cast<double>(as_int());
    case Kind::UInt: return static_cast<double>(as_uint());
    case Kind::Float: return as_float();
    default: return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  auto it = lower(members, key);
  if (it == members.end() || it->key != key) return nullptr;
  return &it->value;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(static_cast<const Value&>(*this).find(key)); }

Value& Value::set(std::string_view key, Value value) {
  if (is_null()) data_ = Object{};
  Object& members = as_object();
  auto pos = lower(members, key);
  // An insert may move the members, so the place is kept as an index. The returned reference holds
  // only until members are next added or removed.
  auto index = static_cast<std::size_t>(pos - members.cbegin());
  if (pos != members.cend() && pos->key == key) {
    members[index].value = std::move(value);
  } else {
    members.insert(members.begin() + static_cast<std::ptrdiff_t>(index), Member{std::string(key), std::move(value)});
  }
  return members[index].value;
}

bool Value::erase(std::string_view key) {
  if (!is_object()) return false;
  Object& members = as_object();
  auto pos = lower(members, key);
  if (pos == members.cend() || pos->key != key) return false;
  members.erase(members.begin() + (pos - members.cbegin()));
  return true;
}

void Value::push_back(Value value) {
  if (is_null()) data_ = Array{};
  as_array().push_back(std::move(value));
}

// The kinds must match too: an unsigned 1 and a float 1.0 differ.
bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace records::json
