/*
 * Works out from the files on disk which engines a game folder holds, and settles which one to
 * run. inspect_engine_state combines the saved state, the programs in the game folder and its
 * stashes, and SHA-256 digests compared with those of the Reborn packages. resolve_engine takes a
 * fresh inventory on each call and weighs it against the request, the saved choice and what the
 * host supports. The last functions write an inventory as JSON and convert engine names to and
 * from JSON values.
 */
#include "platform/engine/inventory.hpp"

#include <sys/stat.h>

#include "core/install/known_builds.hpp"
#include "host/folder_names.hpp"
#include "platform/engine/staging.hpp"
#include "platform/engine/state_file.hpp"
#include "records/json/json.hpp"

namespace platform::engine {
namespace {

using core::platform::reborn::RebornPackages;

// stat follows links, so a link to a regular file counts; a missing path or a failed call is
// simply no file.
bool is_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A regular file itself, not a link to one: stash files are ours.
bool is_own_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Drops the reason for a failure. A file that cannot be hashed then matches nothing in same_digest
// and fails stash_verifies.
std::optional<std::string> digest_of(const std::filesystem::path& path) {
  auto digest = file_sha256(path);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

// Equal only when both digests are known and the same.
bool same_digest(const std::optional<std::string>& file, std::optional<std::string_view> reborn) {
  return file && reborn && *file == *reborn;
}

// True when every file of the receipt is in the stash with the recorded digest; files the receipt
// does not list are ignored. An empty receipt proves nothing and is refused, since the loop alone
// would accept it.
bool stash_verifies(const std::filesystem::path& stash, const records::ReceiptMap& files) {
  if (files.empty()) return false;
  for (const auto& [key, receipt] : files) {
    // Checked before the join, so a key such as "../x" is never looked up outside the stash.
    if (!is_plain_relative_path(key)) return false;
    const auto path = join_relative(stash, key);
    if (!is_own_file(path)) return false;
    const auto digest = digest_of(path);
    if (!digest || *digest != receipt.sha256) return false;
  }
  return true;
}

bool installed(const EngineInventory& inventory, EngineChoice engine) {
  switch (engine.value) {
    case EngineChoice::Original: return inventory.original_installed;
    case EngineChoice::Openmohaa: return inventory.openmohaa_installed;
    case EngineChoice::Reborn: return inventory.reborn_installed;
  }
  return false;
}

}  // namespace

std::string_view openmohaa_program_name(EnginePlatform platform) {
  return platform == EnginePlatform::Windows ? "openmohaa.exe" : "openmohaa";
}

records::Result<std::string, EngineError> file_sha256(const std::filesystem::path& path) {
  auto digest = core::install::hash_file(path);
  if (!digest) return records::Err{EngineError::filesystem(path, digest.error().source)};
  return std::move(*digest);
}

// Accepts relative keys with either separator, on every platform: "main/a.pk3" passes, while "/a",
// "C:a", "a//b" and "a/../b" do not.
bool is_plain_relative_path(std::string_view key) {
  if (key.empty() || key.front() == '/' || key.front() == '\\') return false;
  if (key.size() >= 2 && key[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  // The bound includes key.size() so that a trailing separator is caught: for "a/" the second
  // round starts at 2, finds an empty part and refuses the key.
  while (start <= key.size()) {
    std::size_t end = key.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = key.size();
    const auto part = key.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from comparing as negative where
    // char is signed and being refused as control characters.
    for (const char c : part)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    start = end + 1;
  }
  return true;
}

// Never fails: a state file that cannot be read counts as none, which leaves no receipt and no
// saved choice, and the files alone decide.
EngineInventory inspect_engine_state(const std::filesystem::path& game_folder, EnginePlatform platform,
                                     const RebornPackages& reborn) {
  std::optional<StateFile> state;
  if (auto read = read_engine_state(game_folder)) state = std::move(*read);

  const auto engines = engines_folder(game_folder);
  const auto original_stash = engines / std::string(original_stash_name);
  const auto reborn_stash = engines / std::string(reborn_stash_name);

  EngineInventory inventory;
  // One sign of the original is enough. A stashed program counts by being there; one in the game
  // folder counts unless its digest is Reborn's for that name, so an unreadable program is taken
  // for the original.
  for (const auto name : game_program_names) {
    if (is_file(host::join_ignoring_case(original_stash, name))) {
      inventory.original_installed = true;
      break;
    }
    const auto program = host::join_ignoring_case(game_folder, name);
    if (!is_file(program)) continue;
    if (!same_digest(digest_of(program), reborn.program_digest(name))) {
      inventory.original_installed = true;
      break;
    }
  }

  inventory.openmohaa_installed = is_file(host::join_ignoring_case(game_folder, openmohaa_program_name(platform)));

  // Points into state, which must stay unchanged while receipt is in use.
  const auto* receipt = state && state->reborn ? &*state->reborn : nullptr;
  const auto main_program = host::join_ignoring_case(game_folder, game_program_names[0]);
  // The program in place outranks the receipt, so an active current Reborn is recognised even
  // without a state file.
  if (is_file(main_program) && same_digest(digest_of(main_program), reborn.program_digest(game_program_names[0]))) {
    inventory.reborn_build = records::RebornCurrent{};
    inventory.reborn_current = true;
  } else if (receipt && stash_verifies(reborn_stash, receipt->files)) {
    // The stash is intact here, so the receipt can be believed: the same source commit means the
    // current build, another one a known build named by its version.
    if (receipt->source_commit == reborn.source_commit()) {
      inventory.reborn_build = records::RebornCurrent{};
      inventory.reborn_current = true;
    } else {
      inventory.reborn_build = records::RebornKnownOther{receipt->version};
    }
  } else if (receipt) {
    // A receipt whose stash does not verify still shows that Reborn was put here, but not which
    // build.
    inventory.reborn_build = records::RebornUnknown{};
  } else {
    bool traces = false;
    for (const auto name : game_program_names) traces = traces || is_file(host::join_ignoring_case(reborn_stash, name));
    inventory.reborn_build = traces ? RebornBuild{records::RebornUnknown{}} : RebornBuild{records::RebornAbsent{}};
  }
  // Unknown builds count as installed too, so resolve_engine can choose them.
  inventory.reborn_installed = !std::holds_alternative<records::RebornAbsent>(inventory.reborn_build);
  if (state) inventory.selected = state->selected;
  return inventory;
}

EngineInventory engine_inventory(const std::filesystem::path& game_folder, const host::HostProfile& profile,
                                 const RebornPackages& reborn) {
  return inspect_engine_state(game_folder, profile.platform, reborn);
}

// An explicit request comes first, then the saved choice, then what is found. Neither of the first
// two falls back to another engine: when it cannot be used, the answer is an error. Host support
// is tested before installation, so an engine failing both is reported as unsupported.
records::Result<EngineChoice, EngineError> resolve_engine(const std::filesystem::path& game_folder,
                                                          std::optional<EngineChoice> request,
                                                          const EngineCapabilities& capabilities,
                                                          const RebornPackages& reborn) {
  const auto inventory = inspect_engine_state(game_folder, capabilities.platform, reborn);
  if (request) {
    if (!capabilities.supports(*request))
      return records::Err{EngineError::unsupported(*request, capabilities.platform)};
    if (!installed(inventory, *request)) return records::Err{EngineError::selected_unavailable(*request)};
    return *request;
  }
  if (inventory.selected) {
    const auto saved = *inventory.selected;
    if (!capabilities.supports(saved)) return records::Err{EngineError::unsupported(saved, capabilities.platform)};
    if (!installed(inventory, saved)) return records::Err{EngineError::saved_unavailable(saved)};
    return saved;
  }
  const bool openmohaa = capabilities.supports(EngineChoice::Openmohaa) && inventory.openmohaa_installed;
  const bool reborn_usable = capabilities.supports(EngineChoice::Reborn) && inventory.reborn_installed;
  // With no request or saved choice to break the tie, the user has to pick.
  if (openmohaa && reborn_usable) return records::Err{EngineError::ambiguous()};
  if (openmohaa) return EngineChoice{EngineChoice::Openmohaa};
  if (reborn_usable) return EngineChoice{EngineChoice::Reborn};
  // Returned without looking at original_installed, so this is the answer even when no engine was
  // found.
  if (capabilities.supports(EngineChoice::Original)) return EngineChoice{EngineChoice::Original};
  // Reached when the host supports Openmohaa but not Original, and nothing usable is installed;
  // the error then names the engine that could run here.
  if (capabilities.supports(EngineChoice::Openmohaa))
    return records::Err{EngineError::selected_unavailable(EngineChoice::Openmohaa)};
  return records::Err{EngineError::no_engine()};
}

std::string serialize_engine_inventory(const EngineInventory& inventory) {
  // The inventory holds no paths, so its writer cannot fail.
  auto text = records::json::write_compact(inventory);
  // The fallback keeps the result valid JSON.
  return text ? std::move(*text) : std::string("null");
}

records::json::Value engine_choice_to_value(EngineChoice engine) {
  return records::json::Value(std::string(records::json::wire_name_of(engine)));
}

records::Result<EngineChoice, std::string> match_engine_choice_name(std::string_view name) {
  return records::json::from_wire_name<EngineChoice>(name);
}

// Takes a wire name or a position in EngineChoice::all. Negative or too large numbers get the
// index message, other kinds the type message.
records::Result<EngineChoice, std::string> deserialize_engine_choice_value(const records::json::Value& value) {
  using Kind = records::json::Value::Kind;
  if (value.kind() == Kind::String) return match_engine_choice_name(value.as_string());
  // The bound is tested before the narrowing cast, so a huge number cannot wrap into a valid
  // index.
  if (value.kind() == Kind::UInt && value.as_uint() < EngineChoice::all.size())
    return EngineChoice::all[static_cast<std::size_t>(value.as_uint())];
  if (value.kind() == Kind::UInt || value.kind() == Kind::Int)
    return records::Err{"invalid value: " + records::json::found(value) + ", expected variant index 0 <= i < 3"};
  return records::Err{"invalid type: " + records::json::found(value) + ", expected variant identifier"};
}

}  // namespace platform::engine
