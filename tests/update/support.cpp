/*
 * Runs external tools and prepares what the update tests work on: certificates, a local HTTP
 * server, signing keys, app bundles and archives. Commands go through `run`, which returns the
 * status and output; `must` turns a failed setup step into an exception. The update server is a
 * separate Python process, steered and observed through files in its root directory. Bundles are
 * built so that running their executable tells which version is in place.
 */
#include "support.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/base64.hpp"

extern char** environ;

namespace korvo::update::testing {

// Starts argv[0] with stdout and stderr joined in one pipe, reads until the pipe closes, then
// collects the exit status. Reading comes before waiting because a child with more output than the
// pipe can hold would block and never exit. `argv` must not be empty.
CommandResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both ends out of other processes started meanwhile. The copies that dup2
    // makes as 1 and 2 do not carry the flag, so they stay open in the child.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_storage;
    for (char** e = environ; *e; ++e) env_storage.emplace_back(*e);
    for (const auto& e : extra_env) env_storage.push_back(e);
    // Pointers are taken only once `env_storage` is complete: growing the vector moves its strings
    // and could leave earlier pointers dangling.
    std::vector<char*> env;
    for (auto& e : env_storage) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid;
    // The "p" variant searches PATH, so callers can name tools such as "openssl" without a
    // directory.
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    // The parent must also give up its write end before reading, or the read loop would never see
    // the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    CommandResult result;
    // When the spawn fails there is no child, so `pid` must not be waited for.
    if (error != 0) {
        ::close(pipe_fds[0]);
        result.output = "could not start " + argv[0];
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell's convention: exit code 3 stays 3, and death by signal 9 becomes 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult sh(const std::string& script) { return run({"/bin/sh", "-c", script}); }

// A file that is missing or cannot be opened gives an empty string, not an error; `requests` and
// `bundle_version` build on that.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Creates missing parent directories and replaces old content. Permissions are set last, so even a
// read-only mode does not hinder the writing.
void write_file(const fs::path& path, std::string_view content, fs::perms perms) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    fs::permissions(path, perms);
}

namespace {

void must(const CommandResult& result, const std::string& what) {
    if (result.status != 0) throw std::runtime_error(what + " failed: " + result.output);
}

}  // namespace

// The certificates are made on the first call and shared by the whole process. The directory is
// static as well, because the returned paths point into it after the lambda has ended.
const TestCa& test_ca() {
    static const TestCa ca = [] {
        static TempDir dir;
        const fs::path& d = dir.path();
        write_file(d / "server.ext",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        // P-256 keys (the curve's parameters below): every test process makes its own CA, and an RSA key
        // takes up to a second or two to make.
        write_file(d / "p256.pem", "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n");
        const std::string ds = d.string();
        // The three commands build on each other's files: the self-signed CA, the server's
        // request, then the certificate signed by the CA. "-nodes" leaves the keys unencrypted, so
        // openssl does not ask for a passphrase.
        must(run({"openssl", "req", "-x509", "-newkey", "ec:" + ds + "/p256.pem", "-nodes", "-days", "2", "-subj",
                  "/CN=Korvo-Test-CA", "-keyout", ds + "/ca.key", "-out", ds + "/ca.crt", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}),
             "openssl CA");
        must(run({"openssl", "req", "-newkey", "ec:" + ds + "/p256.pem", "-nodes", "-subj", "/CN=localhost", "-keyout",
                  ds + "/server.key", "-out", ds + "/server.csr"}),
             "openssl request");
        // The extensions come from server.ext because signing a request this way does not copy
        // them from the request by default.
        must(run({"openssl", "x509", "-req", "-in", ds + "/server.csr", "-CA", ds + "/ca.crt", "-CAkey", ds + "/ca.key",
                  "-CAcreateserial", "-days", "2", "-out", ds + "/server.crt", "-extfile", ds + "/server.ext"}),
             "openssl certificate");
        return TestCa{d / "ca.crt", d / "server.crt", d / "server.key"};
    }();
    return ca;
}

fs::path test_source_dir() { return KORVO_UPDATE_TEST_DIR; }

// `root` must already exist, since fs::canonical throws otherwise. Without TLS the script gets "-"
// in place of both certificate paths.
UpdateServer::UpdateServer(const fs::path& root, bool tls) : root_(fs::canonical(root)), tls_(tls) {
    const TestCa& ca = test_ca();
    server_.emplace("the update server", (test_source_dir() / "update_server.py").string(),
                    std::vector<std::string>{root_.string(), tls ? ca.server_cert.string() : "-",
                                             tls ? ca.server_key.string() : "-"});
    // The script announces its port as text. atoi returns 0 for text without a leading number, so
    // one check covers that case too.
    port_ = std::atoi(server_->announcement().c_str());
    if (port_ <= 0) throw std::runtime_error("the update server did not start");
}

UpdateServer::~UpdateServer() { stop(); }

// Resetting twice does nothing more, so a test may stop the server early and the destructor can
// still run.
void UpdateServer::stop() { server_.reset(); }

void UpdateServer::set_routes(const std::string& routes_json) const { write_file(root_ / "routes.json", routes_json); }

// Returns one entry for each line of the log, and none while the log does not exist.
std::vector<std::string> UpdateServer::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(root_ / "requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Listens but does not accept. The kernel completes the handshake by itself, so a client can
// connect and then waits for a reply that does not come.
SilentListener::SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, which lets the system pick a free one; getsockname then writes the
    // chosen port back into `address`.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

// "-W" makes a key without a password, so signing runs unattended. The directory must exist before
// the tool writes into it.
MinisignKey::MinisignKey(const fs::path& dir) : public_key_(dir / "key.pub"), secret_key_(dir / "key.sec") {
    fs::create_directories(dir);
    must(run({"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s", secret_key_.string()}), "minisign -G");
}

// Encodes the whole key file, comment line included, and not just the key line.
std::string MinisignKey::public_key_base64() const { return common::base64_encode(read_file(public_key_)); }

std::string MinisignKey::sign(const fs::path& file, bool legacy, const std::string& trusted_comment) const {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S",          "-s", secret_key_.string(),
                                     "-m",       file.string(), "-x", signature.string()};
    if (legacy) argv.push_back("-l");
    if (!trusted_comment.empty()) {
        argv.push_back("-t");
        argv.push_back(trusted_comment);
    }
    must(run(argv), "minisign -S");
    return common::base64_encode(read_file(signature));
}

// Builds a minimal app bundle whose executable is a shell script that prints `version`, so
// `bundle_version` can read it back by running it.
fs::path make_bundle(const fs::path& parent, const std::string& version, const std::string& name,
                     const std::string& executable) {
    fs::path bundle = parent / name;
    write_file(bundle / "Contents" / "Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "  <key>CFBundleExecutable</key>\n  <string>" +
                   executable +
                   "</string>\n"
                   "  <key>CFBundleShortVersionString</key>\n  <string>" +
                   version + "</string>\n</dict>\n</plist>\n");
    write_file(bundle / "Contents" / "MacOS" / executable, "#!/bin/sh\necho " + version + "\n", fs::perms(0755));
    write_file(bundle / "Contents" / "Resources" / "notes.txt", "release " + version + "\n");
    return bundle;
}

// "-C" makes the entries start at `top` instead of carrying the path of `parent`.
void make_archive(const fs::path& parent, const std::string& top, const fs::path& archive) {
    must(run({"tar", "-czf", archive.string(), "-C", parent.string(), top}), "tar -czf");
}

// Finds the executable's name in the plist by text search, runs it and returns its output without
// trailing newlines, so "1.2.0\n" gives "1.2.0". A missing plist, a missing name or a failed run
// gives an empty string.
std::string bundle_version(const fs::path& bundle) {
    const std::string plist = read_file(bundle / "Contents" / "Info.plist");
    const std::string key = "<key>CFBundleExecutable</key>";
    const auto at = plist.find(key);
    if (at == std::string::npos) return "";
    const auto open = plist.find("<string>", at);
    const auto close = plist.find("</string>", open);
    if (open == std::string::npos || close == std::string::npos) return "";
    // 8 is the length of "<string>", so the name starts right after the tag and ends before the
    // closing one.
    const std::string executable = plist.substr(open + 8, close - open - 8);
    auto result = run({(bundle / "Contents" / "MacOS" / executable).string()});
    if (result.status != 0) return "";
    while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
    return result.output;
}

}  // namespace korvo::update::testing
