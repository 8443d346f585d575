#include <algorithm>
#include <iostream>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/settings_pack.hpp>

#include "zelvane/Codec/Base64Url.h"
#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/TorrentManager/TorrentManager_impl.h"

namespace zelvane {

namespace {

// Lists folders and regular files; links are followed, anything else is left out.
bool isListedPath(const std::string& path)
{
    const std::filesystem::file_status status = std::filesystem::status(fromUtf8(path));
    return std::filesystem::is_directory(status) || std::filesystem::is_regular_file(status);
}

// The folder as an absolute path without a trailing separator, so that its last element names the torrent.
std::filesystem::path torrentRootOf(const std::filesystem::path& sourceDirectory)
{
    const std::filesystem::path folder = std::filesystem::absolute(sourceDirectory).lexically_normal();
    return folder.has_filename() ? folder : folder.parent_path();
}

// The web seed address of a torrent for `url`, the address of the folder that holds the
// torrent's folder. libtorrent asks a web seed for the files below that address, unless the
// torrent has exactly one file: then it appends the torrent's name to an address that ends in
// "/", which names the folder and not the file inside it, and takes any other address for the
// file's own. A torrent of one file is therefore given the address of that file.
std::string webSeedAddress(const std::string& url, const lt::file_storage& files)
{
    if (files.num_files() != 1) {
        return url;
    }
    return (url.ends_with('/') ? url : url + '/') + files.file_path(lt::file_index_t(0));
}

void applyCreationParams(lt::create_torrent& torrent, const TorrentCreationParams& params)
{
    if (!params.creator.empty()) {
        torrent.set_creator(params.creator.c_str());
    }
    for (const auto& [host, port] : params.dhtNodes) {
        torrent.add_node({host, port});
    }
    for (const auto& [url, tier] : params.trackers) {
        torrent.add_tracker(url, tier);
    }
    if (!params.rootCertificate.empty()) {
        torrent.set_root_cert(params.rootCertificate);
    }
    if (params.bIsPrivate) {
        torrent.set_priv(true);
    }
    for (const std::string& url : params.urlSeeds) {
        torrent.add_url_seed(webSeedAddress(url, torrent.files()));
    }
    for (const std::string& url : params.httpSeeds) {
        torrent.add_http_seed(url);
    }
}

}

// Creation runs only in the command-line tool, whose user reads standard error.
void TorrentManager_impl::failCreation(const std::string& message) const
{
    log(LogLevel::Error, message);
    flushLogAndExit(message);
}

std::string TorrentManager_impl::createTorrentBencode(const TorrentCreationParams& params)
{
    const std::filesystem::path& source = params.sourceDirectory;
    if (!std::filesystem::is_directory(source)) {
        failCreation(fmt::format("File Directory \"{}\" is not available, aborting program.", toUtf8(source)));
    }
    if (std::filesystem::recursive_directory_iterator(source) == std::filesystem::recursive_directory_iterator()) {
        failCreation(fmt::format("File Directory \"{}\" is empty, aborting program.", toUtf8(source)));
    }
    const std::filesystem::path root = torrentRootOf(source);
    lt::file_storage storage;
    lt::add_files(storage, toUtf8(root), isListedPath, lt::create_torrent::modification_time);
    lt::create_torrent torrent(storage, 0, lt::create_torrent::modification_time);
    applyCreationParams(torrent, params);
    // libtorrent hashes on one thread unless told otherwise.
    lt::settings_pack hashing;
    hashing.set_int(lt::settings_pack::hashing_threads, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    lt::error_code error;
    lt::set_piece_hashes(torrent, toUtf8(root.parent_path()), hashing, [](lt::piece_index_t) {}, error);
    log(LogLevel::Info, "Setting Piece Hashes.");
    if (error) {
        failCreation(fmt::format("Unable to set piece hashes. {}.", error.message()));
    }
    std::string bencoded;
    lt::bencode(std::back_inserter(bencoded), torrent.generate());
    log(LogLevel::Info, "Torrent bencode is successfully created.");
    return bencoded;
}

std::string TorrentManager_impl::createTorrent(const TorrentCreationParams& params)
{
    return base64url::encode(createTorrentBencode(params));
}

void TorrentManager_impl::createTorrentFile(const TorrentCreationParams& params)
{
    writeTorrentFile(params.torrentFilePath, createTorrentBencode(params));
}

// An existing file at the target stays until the new one replaces it whole.
void TorrentManager_impl::writeTorrentFile(const std::filesystem::path& target, const std::string& bencoded)
{
    const lt::bdecode_node decoded = lt::bdecode(bencoded, bencodeDepthLimit, bencodeTokenLimit);
    lt::error_code error;
    const lt::torrent_info torrent(decoded, error);
    if (error) {
        std::cout << error.message() << std::endl;
        flushLogAndExit();
    }
    if (const auto failure = writeFileAtomically(target, bencoded)) {
        // The manifest creator relies on the file being there afterwards.
        failCreation(fmt::format("Unable to write the torrent file {}: {}.", toUtf8(target), failure->code.message()));
    }
    log(LogLevel::Info, fmt::format("Torrent file is successfully created, magnet uri: {}", lt::make_magnet_uri(torrent)));
}

}
