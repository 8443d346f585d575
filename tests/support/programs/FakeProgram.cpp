// zelvane_fake_program: stands in for a program that others start. It appends
// one JSON line to "<its own path>.calls" (so a renamed copy records beside
// itself) telling how it was started (with "tag", the value of ZELVANE_FAKE_TAG,
// when that is set, so that a test can tell who started it), prints its
// arguments one per line and exits with ZELVANE_FAKE_EXIT_CODE (default 0).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string streamTarget(int fd)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}


// The numbers of the open descriptors (the listing's own one among them).
std::vector<int> openDescriptors()
{
    std::vector<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        descriptors.push_back(std::stoi(entry.path().filename().string()));
    }
    return descriptors;
}

// The "NAME=value" texts of the environment, in the order the program got them.
std::vector<std::string> environmentEntries()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

int numberFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

}

int main(int argc, char** argv)
{
    nlohmann::ordered_json call;
    call["argv"] = nlohmann::json::array();
    for (int index = 1; index < argc; ++index) {
        call["argv"].push_back(argv[index]);
    }
    call["cwd"] = std::filesystem::current_path().string();
    call["pid"] = getpid();
    call["sessionLeader"] = getsid(0) == getpid();
    call["stdio"] = {streamTarget(0), streamTarget(1), streamTarget(2)};
    call["descriptors"] = openDescriptors();
    call["environment"] = environmentEntries();
    if (const char* tag = std::getenv("ZELVANE_FAKE_TAG")) {
        call["tag"] = tag;
    }

    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::ofstream(self.string() + ".calls", std::ios::app)
        << call.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';

    for (int index = 1; index < argc; ++index) {
        std::cout << argv[index] << '\n';
    }
    std::cout.flush();
    return numberFromEnvironment("ZELVANE_FAKE_EXIT_CODE");
}
