/*
 * Reads, checks and rewrites the accounts file, hashes and verifies passwords through libcrypt,
 * and asks for a new password on standard input. add_account joins the parts: it checks and hashes
 * first, then under a lock reads the file into an AccountBook, sets one entry and writes the whole
 * book back. The book keeps names and avatar numbers unique, which read_accounts enforces on input
 * and set keeps up. Passwords are handed around as Secret, whose wipe overwrites the text.
 */
#include "accounts.h"

#include "robots.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

// Without the self test, assigning a Secret to itself would wipe the text before it could be
// moved.
Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

// explicit_bzero, unlike memset, is not optimised away when the buffer is not read again.
void Secret::wipe() {
    if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
    text_.clear();
}

// The pointer leads into the vector, so adding an account may invalidate it.
const Account* AccountBook::find(std::string_view name) const {
    for (const Account& a : accounts)
        if (a.name == name) return &a;
    return nullptr;
}

// A known name keeps its avatar number and gets the new hash. A new name gets the lowest free
// number from FIRST_AVATAR_NUMBER up: if a robot holds the first and an account the second, it
// gets the third. The returned reference lasts until the vector next grows.
const Account& AccountBook::set(const std::string& name, std::string hash,
                                const std::vector<uint32_t>& taken) {
    for (Account& a : accounts)
        if (a.name == name) {
            a.hash = std::move(hash);
            return a;
        }
    std::set<uint32_t> used(taken.begin(), taken.end());
    for (const Account& a : accounts)
        used.insert(a.avatar);
    uint32_t number = FIRST_AVATAR_NUMBER;
    while (used.count(number))
        ++number;
    accounts.push_back({name, number, std::move(hash)});
    return accounts.back();
}

bool valid_account_name(std::string_view name) {
    // A line that begins with '#' is a comment in the accounts file.
    if (name.empty() || name.size() > 255 || name[0] == '#') return false;
    // The file's fields are split at white space, so a blank inside a name would shift them.
    // unsigned char matters: as signed chars, bytes above 127 would be negative and fail the test,
    // and UTF-8 names with them.
    for (unsigned char c : name)
        if (c <= ' ' || c == 127) return false;
    return true;
}

// A missing file counts as an empty book, so the first account can be added to a new world. After
// an error the book still holds the entries read before the bad line.
bool read_accounts(const fs::path& path, AccountBook& book, std::string& error) {
    book.accounts.clear();
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path.string();
        return false;
    }
    std::string line;
    int number = 0;
    std::set<uint32_t> avatars;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string name, avatar_text, hash, extra;
        // Skips blank lines and comments; both still count towards the line number in messages.
        if (!(words >> name) || name[0] == '#') continue;
        std::string where = path.string() + " line " + std::to_string(number);
        char* end = nullptr;
        words >> avatar_text >> hash;
        unsigned long avatar = std::strtoul(avatar_text.c_str(), &end, 10);
        // Refuses a missing or a fourth field, and digits followed by other text such as "12x".
        // The range test comes before the casts to uint32_t below, which would otherwise cut a
        // larger number down to a wrong one.
        if (hash.empty() || (words >> extra) || avatar_text.empty() || *end != '\0' || avatar < 2 ||
            avatar > UINT32_MAX || !valid_account_name(name)) {
            error = where + ": expected NAME AVATAR HASH";
            return false;
        }
        if (book.find(name) || !avatars.insert(static_cast<uint32_t>(avatar)).second) {
            error = where + ": name or avatar number used twice";
            return false;
        }
        book.accounts.push_back({name, static_cast<uint32_t>(avatar), hash});
    }
    return true;
}

// Writes a complete new file beside the old one and renames it over the old, so a reader sees
// either the old accounts or the new ones, not half a file.
bool write_accounts(const fs::path& path, const AccountBook& book, std::string& error) {
    std::string text = "# moxzel-server accounts: NAME AVATAR HASH (yescrypt), one a line\n";
    for (const Account& a : book.accounts)
        text += a.name + " " + std::to_string(a.avatar) + " " + a.hash + "\n";
    fs::path temporary = path;
    temporary += ".new";
    // Mode 0600 because the file holds password hashes.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. A real
    // error leaves done short, which the test below catches.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so that after a power cut the name does not lead to
    // unwritten contents.
    bool ok = done == text.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string hash_password(const Secret& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Cost 0 asks for the method's default, and the null pointer lets the library draw the random
    // bytes itself.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return {};
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* hash = crypt_r(password.reveal().c_str(), salt, data.get());
    // crypt_r reports failure by null or by a string beginning with '*'. The result points into
    // data, so it is copied before the buffer is wiped; an empty string tells the caller of the
    // failure.
    std::string result = hash && hash[0] == '$' ? hash : "";
    explicit_bzero(data.get(), sizeof(crypt_data));
    return result;
}

bool verify_password(const Secret& password, const std::string& hash) {
    if (hash.empty() || hash[0] != '$') return false;
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    // The stored hash serves as the setting: crypt_r takes method, cost and salt from it, so the
    // right password gives the same string again.
    const char* computed = crypt_r(password.reveal().c_str(), hash.c_str(), data.get());
    bool same = false;
    // Equal lengths keep the loop below within both strings.
    if (computed && computed[0] == '$' && std::strlen(computed) == hash.size()) {
        // Compared in constant time so that the answer's timing says nothing about the hash.
        unsigned char diff = 0;
        for (size_t i = 0; i < hash.size(); ++i)
            diff |= static_cast<unsigned char>(computed[i] ^ hash[i]);
        same = diff == 0;
    }
    explicit_bzero(data.get(), sizeof(crypt_data));
    return same;
}

// Returns 0 on success, or 1 with the reason in error. For an existing name it replaces the
// password. avatar is filled in before the write, so it counts only when 0 is returned.
int add_account(const fs::path& world_dir, const std::string& name, const Secret& password,
                std::string& error, uint32_t& avatar) {
    std::error_code ec;
    if (!fs::is_directory(world_dir, ec)) {
        error = world_dir.string() + " is not a directory";
        return 1;
    }
    if (!valid_account_name(name)) {
        error = "an account name is 1 to 255 bytes without spaces or control characters, not "
                "beginning with '#'";
        return 1;
    }
    if (password.empty()) {
        error = "the password is empty";
        return 1;
    }
    if (password.reveal().find_first_of("\r\n") != std::string::npos) {
        error = "the password holds a line break, which cannot travel in the login line";
        return 1;
    }
    if (password.reveal().find('\0') != std::string::npos) {
        // The hash would cover only what comes before it.
        error = "the password holds a NUL byte, which cannot travel in the login line";
        return 1;
    }
    // Hashing is slow by design; done before the lock, it does not keep another add-account
    // waiting.
    std::string hash = hash_password(password);
    if (hash.empty()) {
        error = "the password could not be hashed";
        return 1;
    }
    // Another add-account may be reading and rewriting the file at the same time: without a
    // lock around the whole edit, one of the two accounts would be lost. The directory is
    // locked, since the file itself is replaced by the rename.
    int dir_fd = ::open(world_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0 || ::flock(dir_fd, LOCK_EX) != 0) {
        error = "cannot lock " + world_dir.string() + ": " + std::strerror(errno);
        if (dir_fd >= 0) ::close(dir_fd);
        return 1;
    }
    AccountBook book;
    std::vector<RobotEntry> robots;
    int result = 1;
    if (read_accounts(world_dir / "accounts", book, error) &&
        read_robots(world_dir / "robots", robots, error)) {
        // The robots' numbers count as taken, so a new account does not get an avatar that is
        // already a robot.
        std::vector<uint32_t> taken;
        for (const RobotEntry& r : robots)
            taken.push_back(r.number);
        avatar = book.set(name, std::move(hash), taken).avatar;
        result = write_accounts(world_dir / "accounts", book, error) ? 0 : 1;
    }
    ::close(dir_fd); // also releases the lock
    return result;
}

namespace {
// c is an int so that EOF differs from a 0xff byte. A last line without a line feed is accepted,
// "pw\r\n" gives "pw", and an empty line succeeds with an empty Secret, which add_account refuses.
bool read_line_from(FILE* in, Secret& line) {
    std::string text;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        text.push_back(static_cast<char>(c));
    if (c == EOF && text.empty()) return false;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line = Secret(std::move(text));
    return true;
}

bool ask_without_echo(const char* prompt, Secret& answer) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input the terminal holds unread, so keys typed before the prompt
        // do not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool ok = read_line_from(stdin, answer);
    // Restored whether or not the read succeeded, or the user's shell would be left without echo.
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    return ok;
}
} // namespace

// Piped input gives one line and is not asked for twice, so a script can supply the password; at a
// terminal, where typing is unseen, the second entry catches a slip.
bool read_new_password(Secret& password, std::string& error) {
    if (!isatty(STDIN_FILENO)) {
        if (read_line_from(stdin, password)) return true;
        error = "no password on standard input";
        return false;
    }
    Secret again;
    if (!ask_without_echo("Password: ", password) || !ask_without_echo("Again: ", again)) {
        error = "no password given";
        return false;
    }
    if (password.reveal() != again.reveal()) {
        error = "the two passwords differ";
        return false;
    }
    return true;
}
