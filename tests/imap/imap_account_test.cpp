// The IMAP values of the mail profile: the "Store" address in its accepted
// forms and the refusals, the password and CA file values, and that no
// failure text ever shows a password.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Failure.h"
#include "imap/ImapAccount.h"
#include "profile/MailProfile.h"
#include "settings/RegFileRegistry.h"
#include "tests/support/TempDir.h"

namespace qm {
namespace {

struct AddressCase {
  const char* store;
  ImapSecurity security;
  const char* user;
  const char* host;
  int port;
  const char* mailbox;
};

TEST(ImapAccount, ParsesEveryAcceptedAddressForm) {
  const ImapSecurity tls = ImapSecurity::kImplicitTls;
  const ImapSecurity starttls = ImapSecurity::kStartTls;
  const AddressCase cases[] = {
      {"imaps://tester@mail.example.org", tls, "tester", "mail.example.org", 993, "INBOX"},
      {"imap://tester@mail.example.org", starttls, "tester", "mail.example.org", 143, "INBOX"},
      {"IMAPS://tester@Mail.Example.org:10993/Invoices", tls, "tester", "Mail.Example.org", 10993,
       "Invoices"},
      {"Imap://tester@host:1/", starttls, "tester", "host", 1, "INBOX"},
      {"imaps://me%40example.com@host/INBOX", tls, "me@example.com", "host", 993, "INBOX"},
      {"imaps://me@example.com@host", tls, "me@example.com", "host", 993, "INBOX"},
      {"imaps://t%C3%A9ster@127.0.0.1:65535", tls, "t\xC3\xA9ster", "127.0.0.1", 65535, "INBOX"},
      {"imaps://tester@[::1]:10993/a%2fb", tls, "tester", "[::1]", 10993, "a/b"},
      {"imap://tester@host/%E8%AB%8B%E6%B1%82", starttls, "tester", "host", 143, "請求"},
      {"imaps://tester@host/INBOX/Paid Bills", tls, "tester", "host", 993, "INBOX/Paid Bills"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.store);
    const ImapAccount account = ParseImapStore(c.store);
    EXPECT_EQ(account.security, c.security);
    EXPECT_EQ(account.user, c.user);
    EXPECT_EQ(account.host, c.host);
    EXPECT_EQ(account.port, c.port);
    EXPECT_EQ(account.mailbox, c.mailbox);
    EXPECT_TRUE(account.password.empty());
    EXPECT_TRUE(account.ca_file.empty());
  }
}

struct RefusalCase {
  const char* store;
  const char* reason;
};

TEST(ImapAccount, RefusesMalformedAddressesNamingTheValueAndTheForm) {
  const RefusalCase cases[] = {
      {"imaps://mail.example.org", "names no user"},
      {"imaps://@mail.example.org", "names no user"},
      {"imaps://tester@", "names no server"},
      {"imaps://tester@/INBOX", "names no server"},
      {"imaps://tester@host:0", "invalid port"},
      {"imaps://tester@host:65536", "invalid port"},
      {"imaps://tester@host:", "invalid port"},
      {"imaps://tester@host:99x", "invalid port"},
      {"imaps://tester@host:-1", "invalid port"},
      {"imaps://tester@ho st", "invalid server name"},
      {"imaps://tester@host_1", "invalid server name"},
      {"imaps://tester@-host", "invalid server name"},
      {"imaps://tester@[::1", "invalid server name"},
      {"imaps://tester@[::1]x", "invalid server name"},
      {"imaps://tester@[zz]", "invalid server name"},
      {"imaps://te%0Ast@host", "invalid user name"},
      {"imaps://te%4@host", "invalid user name"},
      {"imaps://%@host", "invalid user name"},
      {"imaps://tester@host/IN%0D%0ABOX", "invalid mailbox name"},
      {"imaps://tester@host/a%zz", "invalid mailbox name"},
      {"imaps://tester@host/a%00b", "invalid mailbox name"},
      {"imaps://tester@host/INBOX?x=1", "query or fragment"},
      {"imaps://tester@host#top", "query or fragment"},
      {"imaps://tester@host/INBOX;UIDVALIDITY=5", "parameters after the mailbox"},
      {"imaps://tester;AUTH=PLAIN@host", "login options"},
      {"imapx://tester@host", "not an IMAP address"},
      {"imap:/tester@host", "not an IMAP address"},
      {"pop3://tester@host", "not an IMAP address"},
      {"imaps://tester:hunter2@host", "holds a password"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.store);
    try {
      ParseImapStore(c.store);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      const std::string text = failure.what();
      EXPECT_EQ(failure.kind(), FailureKind::SignOn);
      EXPECT_EQ(failure.cause(), Cause::kNoMailbox);
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
      EXPECT_NE(text.find("\"Store\""), std::string::npos) << text;
      EXPECT_NE(text.find("imaps://USER@HOST[:PORT][/MAILBOX]"), std::string::npos) << text;
      EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    }
  }
}

TEST(ImapAccount, RecognisesOnlyTheTwoImapSchemes) {
  const std::pair<const char*, bool> cases[] = {
      {"imap://x@y", true}, {"IMAPS://x@y", true},  {"imaps://", true}, {"maildir:/imap://", false},
      {"imap:", false},     {"imapx://x@y", false}, {"", false},        {"pop3s://x@y", false},
  };
  for (const auto& [store, expected] : cases) {
    EXPECT_EQ(IsImapStoreValue(store), expected) << store;
  }
}

TEST(ImapAccount, TakesAUsablePasswordAndRefusesOthersWithoutShowingThem) {
  const std::pair<std::string, bool> cases[] = {
      {"hunter2", true},    {"hunter2 with spaces and \"quotes\"", true},
      {"", false},          {"hunter2\r\nA1 DELETE INBOX", false},
      {"hunter2\n", false}, {std::string("hunter2\0x", 9), false},
  };
  for (const auto& [password, usable] : cases) {
    SCOPED_TRACE(::testing::PrintToString(password));
    ImapAccount account = ParseImapStore("imaps://tester@host");
    try {
      SetImapCredentials(account, password, "/etc/ca.pem");
      EXPECT_TRUE(usable);
      EXPECT_EQ(account.password, password);
      EXPECT_EQ(account.ca_file, "/etc/ca.pem");
    } catch (const Failure& failure) {
      EXPECT_FALSE(usable);
      EXPECT_EQ(failure.kind(), FailureKind::SignOn);
      EXPECT_EQ(failure.cause(), Cause::kNoMailbox);
      EXPECT_NE(std::string(failure.what()).find("\"Password\""), std::string::npos);
      EXPECT_EQ(std::string(failure.what()).find("hunter2"), std::string::npos);
      EXPECT_TRUE(account.password.empty());
    }
  }
}

TEST(ImapAccount, WipesASecretInPlace) {
  std::string secret(64, 'p');  // on the heap, beyond the small-string buffer
  const char* bytes = secret.data();
  WipeSecret(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string(bytes, 64), std::string(64, '\0'));
}

// The profile read from a settings file: IMAP values that are refused before
// any connection is tried.
struct ProfileCase {
  const char* what;
  std::string values;  // lines of the [..\Mail] key
  FailureKind kind;
  Cause cause;
  const char* text;
};

TEST(ImapProfile, RefusesUnusableValuesBeforeConnecting) {
  const ProfileCase cases[] = {
      {"malformed store", "\"Store\"=\"imaps://host\"\n\"Password\"=\"hunter2\"\n",
       FailureKind::SignOn, Cause::kNoMailbox, "names no user"},
      {"no password", "\"Store\"=\"imaps://tester@127.0.0.1:1\"\n", FailureKind::SignOn,
       Cause::kNoMailbox, "\"Password\" is missing"},
      {"password not text", "\"Store\"=\"imaps://tester@127.0.0.1:1\"\n\"Password\"=hex:68,75\n",
       FailureKind::SignOn, Cause::kNoMailbox, "\"Password\" is not text"},
      {"unreadable CA file",
       "\"Store\"=\"imaps://tester@127.0.0.1:1\"\n\"Password\"=\"hunter2\"\n"
       "\"CAFile\"=\"/nonexistent/ca.pem\"\n",
       FailureKind::SignOn, Cause::kNoMailbox, "\"CAFile\""},
      // Read before connecting, and only when it is a regular file of a
      // bounded size: these must neither hang nor grow.
      {"CA file that is a device",
       "\"Store\"=\"imaps://tester@127.0.0.1:1\"\n\"Password\"=\"hunter2\"\n"
       "\"CAFile\"=\"/dev/zero\"\n",
       FailureKind::SignOn, Cause::kNoMailbox, "is not a regular file"},
      {"CA file that is a FIFO",
       "\"Store\"=\"imaps://tester@127.0.0.1:1\"\n\"Password\"=\"hunter2\"\n"
       "\"CAFile\"=\"@DIR@/fifo.pem\"\n",
       FailureKind::SignOn, Cause::kNoMailbox, "is not a regular file"},
      {"CA file too large",
       "\"Store\"=\"imaps://tester@127.0.0.1:1\"\n\"Password\"=\"hunter2\"\n"
       "\"CAFile\"=\"@DIR@/huge.pem\"\n",
       FailureKind::SignOn, Cause::kNoMailbox, "too large"},
      {"nothing listens", "\"Store\"=\"imaps://tester@127.0.0.1:1\"\n\"Password\"=\"hunter2\"\n",
       FailureKind::SignOn, Cause::kServerUnreachable, "127.0.0.1:1"},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.pem").c_str(), 0600), 0);
    std::ofstream(dir / "huge.pem").close();
    std::filesystem::resize_file(dir / "huge.pem", std::uintmax_t{64} << 20);  // sparse
    std::string values = c.values;
    if (const auto at = values.find("@DIR@"); at != std::string::npos) {
      values.replace(at, 5, dir.path().string());
    }
    std::ofstream(dir / "settings.reg", std::ios::binary)
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Quillmar\\Mail]\n"
        << values;
    RegFileRegistry registry(dir / "settings.reg");
    try {
      OpenProfileStore(registry);
      ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << failure.what();
      EXPECT_EQ(failure.cause(), c.cause) << failure.what();
      EXPECT_NE(std::string(failure.what()).find(c.text), std::string::npos) << failure.what();
      EXPECT_EQ(std::string(failure.what()).find("hunter2"), std::string::npos);
    }
  }
}

// "ServerTimeLimit" replaces both the sign-on's limit and the stall's, in
// whole seconds from 1 to 3600; anything else is refused, naming the value.
TEST(ImapProfile, ServerTimeLimitSetsTheSignOnAndStallLimits) {
  using std::chrono::seconds;
  const struct {
    const char* line;  // empty: no such value
    bool accepted;
    seconds sign_on;
    seconds stall;
  } cases[] = {
      {"", true, seconds(20), seconds(60)},
      {"\"ServerTimeLimit\"=\"\"", true, seconds(20), seconds(60)},
      {"\"ServerTimeLimit\"=\"1\"", true, seconds(1), seconds(1)},
      {"\"ServerTimeLimit\"=\"3600\"", true, seconds(3600), seconds(3600)},
      {"\"ServerTimeLimit\"=\"0\"", false, {}, {}},
      {"\"ServerTimeLimit\"=\"3601\"", false, {}, {}},
      {"\"ServerTimeLimit\"=\"-5\"", false, {}, {}},
      {"\"ServerTimeLimit\"=\"12x\"", false, {}, {}},
      {"\"ServerTimeLimit\"=\" 60\"", false, {}, {}},
      {"\"ServerTimeLimit\"=\"99999999999\"", false, {}, {}},
      {"\"ServerTimeLimit\"=dword:0000003c", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testing::TempDir dir;
    std::ofstream(dir / "settings.reg", std::ios::binary)
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Quillmar\\Mail]\n"
        << c.line << "\n";
    RegFileRegistry registry(dir / "settings.reg");
    try {
      const ImapTimeouts timeouts = ReadImapTimeouts(registry);
      EXPECT_TRUE(c.accepted) << "accepted";
      EXPECT_EQ(timeouts.connect, c.sign_on);
      EXPECT_EQ(timeouts.idle, c.stall);
    } catch (const Failure& failure) {
      EXPECT_FALSE(c.accepted) << failure.what();
      EXPECT_EQ(failure.kind(), FailureKind::SignOn);
      EXPECT_NE(std::string(failure.what()).find("ServerTimeLimit"), std::string::npos)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace qm
