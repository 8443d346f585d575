# cmake -DOUTPUT=<header> -DSOURCES=<file;...> -P EngineRelease.cmake
# Writes a header that holds the engine's release: a digest of the contents of the sources of
# both engine libraries, in the order given, so that the two libraries are of one release
# exactly when they were built from the same sources, wherever those lay.
set(digests "")
foreach(file IN LISTS SOURCES)
  file(SHA256 "${file}" digest)
  string(APPEND digests "${digest}\n")
endforeach()
string(SHA256 release "${digests}")
string(SUBSTRING "${release}" 0 16 release)
file(WRITE "${OUTPUT}.new" "#pragma once\n\n// Generated from the engine's sources.\n\nnamespace zelvane::sciter::engine {\n\ninline constexpr const char* EngineRelease = \"${release}\";\n\n}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
