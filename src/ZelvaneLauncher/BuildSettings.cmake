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

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/zelvane/Launcher/BuildSettings.h @ONLY)
