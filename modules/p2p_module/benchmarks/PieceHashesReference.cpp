// The reference of the manifest tool's benchmark: a plain program that hashes a folder into a
// torrent with libtorrent's set_piece_hashes and one hashing thread per core, and nothing else.
// Usage: piece_hashes_reference <folder>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/settings_pack.hpp>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]).lexically_normal();
    lt::file_storage storage;
    lt::add_files(storage, folder.string());
    lt::create_torrent torrent(storage);
    lt::settings_pack settings;
    settings.set_int(lt::settings_pack::hashing_threads, static_cast<int>(std::thread::hardware_concurrency()));
    lt::error_code error;
    lt::set_piece_hashes(torrent, folder.parent_path().string(), settings, [](lt::piece_index_t) {}, error);
    if (error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    return torrent.generate_buf().empty() ? 1 : 0;
}
