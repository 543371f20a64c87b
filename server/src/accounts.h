// accounts: the world's accounts file, password hashes and their checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A password in memory: never printed, wiped when released. reveal() is the one way in.
class Secret {
  public:
    Secret() = default;
    explicit Secret(std::string text) : text_(std::move(text)) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    Secret& operator=(Secret&& other) noexcept;
    ~Secret() { wipe(); }

    const std::string& reveal() const { return text_; }
    bool empty() const { return text_.empty(); }

  private:
    void wipe();
    std::string text_;
};

// One account: the name a client logs in with, the object number of its avatar (the avatar
// looks as objects/NUMBER says), and the yescrypt hash of its password.
struct Account {
    std::string name;
    uint32_t avatar = 0;
    std::string hash;
};

// The first avatar number handed out, leaving the numbers below to things a world builder
// numbers by hand (robots, objects).
inline constexpr uint32_t FIRST_AVATAR_NUMBER = 1000;

// The accounts file: "#" comment lines, blank lines, and one account a line:
// NAME AVATAR HASH.
struct AccountBook {
    std::vector<Account> accounts;

    const Account* find(std::string_view name) const;
    // Adds the account or gives an existing one a new hash; a new account gets the lowest
    // free avatar number from FIRST_AVATAR_NUMBER on that is not in `taken`.
    const Account& set(const std::string& name, std::string hash,
                       const std::vector<uint32_t>& taken);
};

// A missing file reads as an empty book. False, with `error` naming the line, for a line that
// is not an account or a name or avatar number that appears twice.
bool read_accounts(const std::filesystem::path& path, AccountBook& book, std::string& error);
// Written to a temporary file, readable by its owner only, then renamed over the old one.
bool write_accounts(const std::filesystem::path& path, const AccountBook& book, std::string& error);

// Names travel in the login line between spaces, so they hold no blank or control byte; nor
// do they begin with '#', which makes a comment of their line in the accounts file.
bool valid_account_name(std::string_view name);

// A yescrypt hash with a fresh salt; empty on failure.
std::string hash_password(const Secret& password);
// True when the password matches the hash; an empty or malformed hash matches nothing.
bool verify_password(const Secret& password, const std::string& hash);

// moxzel-tool add-account: adds or updates NAME in WORLD_DIR/accounts. 0 on success,
// otherwise a message on `error`.
int add_account(const std::filesystem::path& world_dir, const std::string& name,
                const Secret& password, std::string& error, uint32_t& avatar);

// The password for add-account: the first line of standard input. On a terminal it is asked
// for twice with echo off. False, with `error`, for no line or two answers that differ.
bool read_new_password(Secret& password, std::string& error);
