# Settings of the build, compiled into generated/config/build_settings.hpp.
# Components take them as constructor arguments; an empty key switches its
# feature off. Later features add their settings here.
# The master server: a host name (its port is then 28900, where the
# community masters speak the protocol over TCP) or "host:port". The default
# is a community master that lists the games' servers today; tests point it
# at loopback fakes with --setting.
set(QUILLMAR_MASTER_HOST "master.333networks.com" CACHE STRING "Master server host name, or host:port (default port 28900)")
set(QUILLMAR_MASTER_ATTEMPT_DEADLINE_SECONDS 60 CACHE STRING "Limit of one whole master-list attempt, in seconds")

# Addresses of the project's code host: "https://" + host + "/" + repository.
# The issue page, the telemetry notes and the update manifest live there.
set(QUILLMAR_CODE_HOST "github.com" CACHE STRING "Code host name (empty: no links to the project)")
set(QUILLMAR_REPOSITORY_PATH "Brackstone/quillmar" CACHE STRING "Repository path on the code host")
# Self-update: the signed release manifest and the minisign public key
# (152 characters of base64). An empty key switches self-update off.
set(QUILLMAR_UPDATE_MANIFEST_URL
  "https://${QUILLMAR_CODE_HOST}/${QUILLMAR_REPOSITORY_PATH}/releases/latest/download/latest.json"
  CACHE STRING "HTTPS address of the update manifest")
set(QUILLMAR_UPDATER_PUBKEY "" CACHE STRING "Updater public key (empty: self-update off)")
# The largest update package taken, in bytes (the package is held in memory
# until its signature is checked).
set(QUILLMAR_UPDATE_MAX_PACKAGE_BYTES 268435456 CACHE STRING "Largest update package, in bytes")
if(NOT QUILLMAR_UPDATE_MAX_PACKAGE_BYTES MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "QUILLMAR_UPDATE_MAX_PACKAGE_BYTES must be a decimal byte count above zero")
endif()
# Product analytics: base address (HTTPS, no trailing slash) and project key.
set(QUILLMAR_ANALYTICS_URL "" CACHE STRING "Analytics base address")
set(QUILLMAR_ANALYTICS_KEY "" CACHE STRING "Analytics project key (empty: analytics off)")
# Master protocol validation keys, six letters or digits per game: by
# default the games' own public keys.
set(QUILLMAR_VALIDATION_KEY_ALLIED_ASSAULT "M5Fdwc" CACHE STRING "Master validation key of Allied Assault")
set(QUILLMAR_VALIDATION_KEY_SPEARHEAD "h2P1c9" CACHE STRING "Master validation key of Spearhead")
set(QUILLMAR_VALIDATION_KEY_BREAKTHROUGH "y32FDc" CACHE STRING "Master validation key of Breakthrough")
# Discord application identifier (decimal digits; empty: no presence).
set(QUILLMAR_DISCORD_APP_ID "" CACHE STRING "Discord application identifier")
# Content hosts: the moh-db catalogue site's host name (empty: no catalogue links).
set(QUILLMAR_MOHDB_HOST "" CACHE STRING "Host name of the moh-db catalogue site")
# The open-source engine's releases: the code host's REST interface (a host
# name, or http(s)://host[:port] for loopback fakes) and the engine project's
# page, whose owner and repository name the release paths and whose address
# goes into the User-Agent.
set(QUILLMAR_CODE_API "https://api.github.com" CACHE STRING "Code host REST interface (host name or base address)")
set(QUILLMAR_OPENMOHAA_PAGE "https://github.com/openmoh/openmohaa" CACHE STRING "OpenMoHAA project page")
# The moh-db API: a host name (https://host) or a base address
# http(s)://host[:port]; empty: no catalogue searches (the client reports
# that it cannot be configured).
set(QUILLMAR_MOHDB_API "" CACHE STRING "moh-db API host name or base address")
# The catalogue's storage host, which serves screenshots (a host name or a
# base address http(s)://host[:port]; screenshots are always fetched over
# https), and the catalogue's domain (a name), of which the site and the
# storage host are subdomains: only screenshot addresses on it are fetched.
set(QUILLMAR_MOHDB_STORAGE "" CACHE STRING "moh-db storage host name or base address")
set(QUILLMAR_MOHDB_DOMAIN "" CACHE STRING "Domain name of the moh-db catalogue")
# One PEM file of certificates the HTTP client trusts beside the system's
# (empty: the system's alone); tests reach loopback HTTPS fakes with it.
set(QUILLMAR_TLS_CA_FILE "" CACHE FILEPATH "PEM file of extra trusted certificates (empty: the system's alone)")

# The pinned Reborn 1.12 packages: the raw-file host, the revision of the
# patch's documentation repository, each package's size and SHA-256 (by the
# installed expansions: AA, AA_SH, AA_BT, AA_SH_BT) and Reborn's digest of each
# game program. Left empty, the build says that it cannot install Reborn.
set(QUILLMAR_REBORN_RAW_HOST "raw.githubusercontent.com" CACHE STRING "Raw-file host of the Reborn packages")
set(QUILLMAR_REBORN_COMMIT "" CACHE STRING "Pinned Reborn source commit (40 hex digits)")
foreach(set_name AA AA_SH AA_BT AA_SH_BT)
  set(QUILLMAR_REBORN_${set_name}_SIZE "0" CACHE STRING "Size in bytes of mohreborn package ${set_name}")
  set(QUILLMAR_REBORN_${set_name}_SHA256 "" CACHE STRING "SHA-256 of mohreborn package ${set_name}")
  if(NOT QUILLMAR_REBORN_${set_name}_SIZE MATCHES "^[0-9]+$")
    message(FATAL_ERROR "QUILLMAR_REBORN_${set_name}_SIZE must be a decimal byte count")
  endif()
endforeach()
foreach(program MOHAA SPEARHEAD BREAKTHROUGH)
  set(QUILLMAR_REBORN_${program}_SHA256 "" CACHE STRING "SHA-256 of Reborn's ${program} program")
endforeach()
# The Windows runner (Wine) that starts the original and patched programs;
# empty: the first "wine" on PATH.
set(QUILLMAR_WINE_PATH "" CACHE FILEPATH "Wine program (empty: search PATH)")

# Keys are trimmed; what is left empty switches the feature off.
foreach(key QUILLMAR_UPDATER_PUBKEY QUILLMAR_ANALYTICS_KEY)
  string(STRIP "${${key}}" ${key}_TRIMMED)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/config/build_settings.hpp.in
  ${PROJECT_BINARY_DIR}/generated/config/build_settings.hpp @ONLY)
