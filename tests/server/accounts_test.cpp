/*
 * Tests password hashing, the adding of accounts and the reading of the accounts file. The tests
 * let add_account write into a world directory, or write the file themselves, then have
 * read_accounts parse it into an AccountBook whose hashes verify_password can check. Tests that
 * touch files each work in their own temporary directory, so they share no state.
 */
#include "accounts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // A writable array, because mkdtemp replaces the X characters in place and returns a
        // pointer to this same buffer.
        char name[] = "/tmp/moxzel-accounts-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
};

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Accounts, HashesVerifyOnlyTheirPassword) {
    std::string hash = hash_password(Secret("open sesame"));
    // The prefix by which crypt marks a yescrypt hash.
    ASSERT_EQ(hash.substr(0, 3), "$y$");
    EXPECT_TRUE(verify_password(Secret("open sesame"), hash));
    EXPECT_FALSE(verify_password(Secret("open sesame "), hash));
    EXPECT_FALSE(verify_password(Secret(""), hash));
    // A stored hash that is empty or a lone star matches no password.
    EXPECT_FALSE(verify_password(Secret("open sesame"), ""));
    EXPECT_FALSE(verify_password(Secret("open sesame"), "*"));
    // A fresh salt every time.
    EXPECT_NE(hash_password(Secret("open sesame")), hash);
}

TEST(Accounts, AddAccountStoresAHashInAPrivateFile) {
    TempDir world;
    std::ofstream(world.path / "robots") << "# robots\n1000 1 0 0 1 1\n";
    std::string error;
    uint32_t avatar = 0;
    ASSERT_EQ(add_account(world.path, "visitor", Secret("pass word"), error, avatar), 0) << error;
    // 1000 belongs to a robot.
    EXPECT_EQ(avatar, 1001u);
    ASSERT_EQ(add_account(world.path, "guest", Secret("other"), error, avatar), 0) << error;
    EXPECT_EQ(avatar, 1002u);

    std::string text = file_text(world.path / "accounts");
    EXPECT_EQ(text.find("pass word"), std::string::npos);
    struct stat st {};
    // Also proves that the file exists; file_text returns an empty string for a missing one, in
    // which no password would be found either.
    ASSERT_EQ(stat((world.path / "accounts").c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    AccountBook book;
    ASSERT_TRUE(read_accounts(world.path / "accounts", book, error)) << error;
    ASSERT_NE(book.find("visitor"), nullptr);
    EXPECT_TRUE(verify_password(Secret("pass word"), book.find("visitor")->hash));

    // A second add changes the password and keeps the avatar.
    ASSERT_EQ(add_account(world.path, "visitor", Secret("new"), error, avatar), 0) << error;
    EXPECT_EQ(avatar, 1001u);
    ASSERT_TRUE(read_accounts(world.path / "accounts", book, error));
    // The book already held both accounts from the earlier read, so a count of 2 shows that
    // reading replaces its contents.
    EXPECT_EQ(book.accounts.size(), 2u);
    EXPECT_TRUE(verify_password(Secret("new"), book.find("visitor")->hash));
    EXPECT_FALSE(verify_password(Secret("pass word"), book.find("visitor")->hash));
}

TEST(Accounts, AddAccountsAtOnceKeepsEveryOne) {
    // Several add-account runs at the same time: none may write over the others' accounts.
    TempDir world;
    constexpr int runs = 6;
    // Sized up front so that each thread writes only its own element and needs no lock; -1 marks a
    // run that stored no result.
    std::vector<int> results(runs, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i)
        threads.emplace_back([&, i] {
            std::string error;
            uint32_t avatar = 0;
            results[i] =
                add_account(world.path, "user" + std::to_string(i), Secret("pw"), error, avatar);
        });
    for (std::thread& t : threads)
        t.join();
    AccountBook book;
    std::string error;
    // Success also means that no two runs took the same avatar number, since read_accounts refuses
    // a file where two names share one.
    ASSERT_TRUE(read_accounts(world.path / "accounts", book, error)) << error;
    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_NE(book.find("user" + std::to_string(i)), nullptr) << i;
    }
}

TEST(Accounts, RefusesWhatCannotLogIn) {
    TempDir world;
    std::string error;
    uint32_t avatar;
    // A name beginning with '#' would be read back as a comment line.
    for (const char* name : {"", "two words", "tab\there", "line\n", "#hash"})
        EXPECT_NE(add_account(world.path, name, Secret("pw"), error, avatar), 0) << name;
    EXPECT_NE(add_account(world.path, "a", Secret(""), error, avatar), 0);
    // The hash would cover only the bytes before the NUL: here an empty password.
    for (const std::string& password : {std::string("p\nw"), std::string("\0pw", 3)})
        EXPECT_NE(add_account(world.path, "a", Secret(password), error, avatar), 0);
    EXPECT_NE(add_account(world.path / "missing", "a", Secret("pw"), error, avatar), 0);
    // The refused calls leave no accounts file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(world.path / "accounts"));
}

TEST(Accounts, MalformedFilesAreRefused) {
    TempDir world;
    fs::path path = world.path / "accounts";
    // In order: no hash, an avatar that is not a number, an avatar number too low, one avatar
    // under two names, one name twice, and a field too many.
    for (const char* text :
         {"visitor 1000\n", "visitor x $y$h\n", "visitor 1 $y$h\n", "a 1000 $y$h\nb 1000 $y$i\n",
          "a 1000 $y$h\na 1001 $y$i\n", "a 1000 $y$h extra\n"}) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // it is read; opening it again truncates the previous case.
        std::ofstream(path) << text;
        AccountBook book;
        std::string error;
        EXPECT_FALSE(read_accounts(path, book, error)) << text;
        EXPECT_NE(error.find("line"), std::string::npos) << text;
    }
    // Comment and blank lines are skipped, and the short hash passes because reading does not test
    // whether a hash is usable.
    std::ofstream(path) << "# comment\n\nvisitor 1000 $y$h\n";
    AccountBook book;
    std::string error;
    EXPECT_TRUE(read_accounts(path, book, error)) << error;
    EXPECT_EQ(book.accounts.size(), 1u);
}

} // namespace
