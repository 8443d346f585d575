# The launcher's build-time settings: hosts of its web endpoints, addresses,
# the crash-report client's key, and the maker's legal notice. Every value is a
# cache variable, so a build (a test variant, a release) can set its own.
set(ZELVANE_ACCOUNT_SITE_HOST "account.zelvane.example" CACHE STRING "Host of the account web site")
set(ZELVANE_GAME_SITE_HOST "www.zelvane.example" CACHE STRING "Host of the game web site")
set(ZELVANE_LAUNCHER_INFO_HOST "launcher.zelvane.example" CACHE STRING "Host of the launcher information")
set(ZELVANE_CONTENT_DELIVERY_HOST "cdn.zelvane.example" CACHE STRING "Host of the game file manifest")
set(ZELVANE_ACCOUNT_API_HOST "api.zelvane.example" CACHE STRING "Host of the account API")
set(ZELVANE_SUPPORT_EMAIL "support@zelvane.example" CACHE STRING "Support e-mail address named by error texts")
set(ZELVANE_GAME_WORLD_SERVER_ADDRESS "192.0.2.10" CACHE STRING "IPv4 address of the game-world server")
set(ZELVANE_CRASH_REPORT_KEY "a3c9e71b02d84f6a9be5c0d17f42e8b3" CACHE STRING "Public key of the crash-report DSN")
set(ZELVANE_CRASH_REPORT_INGEST_HOST "o0.ingest.zelvane.example" CACHE STRING "Ingest host of the crash-report DSN")
set(ZELVANE_CRASH_REPORT_PROJECT "1" CACHE STRING "Project number of the crash-report DSN")
set(ZELVANE_LEGAL_NOTICE "Copyright (c) Zelvane Corporation. All rights reserved."
    CACHE STRING "The maker's legal notice")

# The self-updater page's tick and the most files of a launcher release that the page takes: it
# checks one file's checksum per tick, so 1000 files take over 13 minutes. The release tool
# refuses a larger folder, so that no release it publishes stops at the self-updater. Fixed
# values, not choices of a build: internal cache entries, which the interface's folder sees too.
set(ZELVANE_SELF_UPDATER_TICK_INTERVAL_MS 800 CACHE INTERNAL "Interval of the self-updater page's tick")
set(ZELVANE_MAX_LAUNCHER_FILE_COUNT 1000 CACHE INTERNAL "Most files of a launcher release")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/zelvane/Launcher/BuildSettings.h @ONLY)
