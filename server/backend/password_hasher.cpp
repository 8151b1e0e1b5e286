/*
 * Hashes and checks passwords, preferably in a helper process and otherwise in the calling thread.
 * Each calling thread owns one helper, reached over a socket pair and used for one request at a
 * time, so the exchange needs no lock; only the program path is shared and guarded. The same
 * source holds both ends of the channel: HelperProcess writes requests and
 * run_password_hasher_helper answers them, so their order and layout must change together. When
 * the exchange with a helper breaks down, the caller falls back to hashing locally.
 */
#include "server/backend/password_hasher.h"

#include <sodium.h>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace backend {
namespace {

std::string local_hash(const std::string& password, const HashCost& cost) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and calling it each time is fine.
    if (sodium_init() < 0) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops_limit, cost.mem_limit_bytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

bool local_verify(const std::string& encoded_hash, const std::string& password) {
    if (encoded_hash.empty() || sodium_init() < 0) return false;
    return crypto_pwhash_str_verify(encoded_hash.c_str(), password.data(), password.size()) == 0;
}

// The channel is a socket pair: sending never raises SIGPIPE when the other side is gone.
bool write_all(int fd, const void* data, std::size_t n) {
    // A stream socket may accept only part of the data, so the loop continues from where the last
    // send stopped.
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const auto w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
bool read_all(int fd, void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const auto r = ::read(fd, p, n);
        // Zero means the other side closed the channel. It counts as failure even after some
        // bytes, since a partial message is of no use.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// A helper that had no request for this long calls its idle hook.
constexpr int kIdleMs = 2000;

// Request: op ('H' hash, 'V' verify), ops, mem, two lengths, two texts.
// Reply: ok byte, length, text (the hash for 'H').
struct Header {
    // Sent as raw memory, padding included, so the helper must be built with the same layout as
    // the server. The lengths describe the two texts that follow directly after it.
    char op;
    std::uint64_t ops;
    std::uint64_t mem;
    std::uint32_t a_len;
    std::uint32_t b_len;
};
constexpr std::uint32_t kMaxText = 4096;

std::mutex g_program_mutex;
std::string g_program;

// One helper process per hashing thread, started on first use.
class HelperProcess {
public:
    ~HelperProcess() { stop(); }

    // Sends one request; false when the helper is gone (the caller hashes locally).
    bool request(const Header& h, const std::string& a, const std::string& b, bool& ok, std::string& text) {
        // The helper is started lazily, and started again by the next request after a failure has
        // stopped it.
        if (!running() && !start()) return false;
        if (!write_all(to_, &h, sizeof h) || !write_all(to_, a.data(), a.size()) || !write_all(to_, b.data(), b.size())) {
            stop();
            return false;
        }
        char good = 0;
        std::uint32_t len = 0;
        // After a broken or oversized reply the position in the stream is unknown. The helper is
        // dropped rather than reused, or the next request could read leftovers as its own answer.
        if (!read_all(from_, &good, 1) || !read_all(from_, &len, sizeof len) || len > kMaxText) {
            stop();
            return false;
        }
        text.assign(len, '\0');
        if (len && !read_all(from_, text.data(), len)) {
            stop();
            return false;
        }
        // This is the helper's verdict on the request, kept apart from the return value, which
        // only says whether an answer arrived. A wrong password gives ok false but returns true,
        // so it is not checked a second time locally.
        ok = good == 1;
        return true;
    }

private:
    bool running() const { return pid_ > 0; }

    bool start() {
        std::string program;
        {
            // The path is copied so that the lock is not held while spawning and argv can point at
            // writable memory.
            std::lock_guard lock(g_program_mutex);
            program = g_program;
        }
        if (program.empty()) return false;
        int sv[2];
        // Close-on-exec keeps both original descriptors out of spawned children; the copies made
        // on 0 and 1 stay open. If another helper inherited the server's end, closing it in stop
        // would not give this helper an end of input, and waitpid would hang.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
        char* argv[] = {program.data(), const_cast<char*>("--serve"), nullptr};
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(sv[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(sv[0]);
            return false;
        }
        to_ = from_ = sv[0];
        return true;
    }

    void stop() {
        // The socket must be closed before the wait: the helper leaves its loop only when its
        // input ends, so waiting first would block both sides.
        if (to_ >= 0) ::close(to_);
        to_ = from_ = -1;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);  // it exits when its stdin closes
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

thread_local HelperProcess t_helper;

}  // namespace

HashCost minimum_hash_cost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

bool set_password_hasher_program(const std::string& path) {
    if (!path.empty() && ::access(path.c_str(), X_OK) != 0) return false;
    std::lock_guard lock(g_program_mutex);
    g_program = path;
    return true;
}

std::string default_password_hasher_program() {
    std::error_code ec;
    // Resolves the path of the running executable itself, so the result does not depend on the
    // working directory.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto helper = self.parent_path() / "padlark-hasher";
    return ::access(helper.c_str(), X_OK) == 0 ? helper.string() : std::string();
}

std::string hash_password(const std::string& password, const HashCost& cost) {
    // Longer texts are hashed locally, because the helper exits on any length above kMaxText.
    if (password.size() <= kMaxText) {
        bool ok = false;
        std::string text;
        const Header h{'H', cost.ops_limit, cost.mem_limit_bytes, static_cast<std::uint32_t>(password.size()), 0};
        if (t_helper.request(h, password, {}, ok, text)) return ok ? text : std::string();
    }
    return local_hash(password, cost);
}

bool verify_password(const std::string& encoded_hash, const std::string& password) {
    if (encoded_hash.empty()) return false;
    if (password.size() <= kMaxText && encoded_hash.size() <= kMaxText) {
        bool ok = false;
        std::string text;
        // The costs stay zero because the encoded hash carries its own parameters. It goes first
        // and the password second, the order the helper passes to local_verify.
        const Header h{'V', 0, 0, static_cast<std::uint32_t>(encoded_hash.size()),
                       static_cast<std::uint32_t>(password.size())};
        if (t_helper.request(h, encoded_hash, password, ok, text)) return ok;
    }
    return local_verify(encoded_hash, password);
}

int run_password_hasher_helper(void (*when_idle)()) {
    if (sodium_init() < 0) return 1;
    for (;;) {
        if (when_idle) {
            pollfd request{0, POLLIN, 0};
            // poll returns 0 only on a timeout. The read below then blocks, so the hook runs at
            // most once between two requests. A closed channel also wakes poll, and the read then
            // ends the loop.
            if (::poll(&request, 1, kIdleMs) == 0) when_idle();
        }
        Header h{};
        if (!read_all(0, &h, sizeof h)) return 0;
        // Lengths are checked before they size any allocation.
        if (h.a_len > kMaxText || h.b_len > kMaxText) return 1;
        std::string a(h.a_len, '\0'), b(h.b_len, '\0');
        if ((h.a_len && !read_all(0, a.data(), a.size())) || (h.b_len && !read_all(0, b.data(), b.size()))) return 0;
        std::string text;
        char ok = 0;
        if (h.op == 'H') {
            text = local_hash(a, HashCost{h.ops, static_cast<std::size_t>(h.mem)});
            ok = text.empty() ? 0 : 1;
        } else if (h.op == 'V') {
            ok = local_verify(a, b) ? 1 : 0;
        }
        // The texts may be passwords, so they are wiped before the memory is released, and before
        // the reply is sent.
        sodium_memzero(a.data(), a.size());
        sodium_memzero(b.data(), b.size());
        const std::uint32_t len = static_cast<std::uint32_t>(text.size());
        if (!write_all(1, &ok, 1) || !write_all(1, &len, sizeof len) || !write_all(1, text.data(), text.size())) return 0;
    }
}

int hash_threads_for_bandwidth(const HashCost& cost, int max_threads) {
    if (max_threads <= 1) return 1;
    std::vector<int> rounds;
    // For 12 threads the rounds are 1, 2, 4, 8 and 12; for 8 they are 1, 2, 4 and 8, since the
    // loop stops short of the maximum that is added after it.
    for (int k = 1; k < max_threads; k *= 2) rounds.push_back(k);
    rounds.push_back(max_threads);
    std::vector<std::pair<int, double>> rates;  // threads, hashes per second
    double best = 0;
    for (const int k : rounds) {
        constexpr int kPerThread = 3;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < k; ++i)
            threads.emplace_back([&cost] {
                // Calibration takes the same route as real hashes, so the helper program has to be
                // set beforehand for the result to fit it.
                for (int n = 0; n < kPerThread; ++n) hash_password("calibration", cost);
            });
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = k * kPerThread / std::max(seconds, 1e-6);
        rates.emplace_back(k, rate);
        best = std::max(best, rate);
    }
    // Rounds are in ascending order, so the first match is the smallest. With rates of 10, 19, 30
    // and 31 for 1, 2, 4 and 8 threads the bar is 27.9, and 4 is chosen.
    for (const auto& [k, rate] : rates)
        if (rate >= 0.9 * best) return k;
    return max_threads;
}

}  // namespace backend
