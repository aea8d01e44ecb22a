// The mail message the mail commands and the About box build, and what reaches xdg-email of it.
#include "mainwindow/SendMail.h"
#include "tests/support/FakeLauncher.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

#include <optional>

namespace {
class SendMailSandbox : public testsupport::SandboxTest {};
} // namespace

TEST(SendMail, TheMessageHasAnOriginatorRecipientOrFileOnlyWhenGiven)
{
    // With only a recipient address given, there is no originator and no file. The recipient's
    // name falls back to the address, and the address gets the "SMTP:" prefix.
    TMailMessage m = BuildMailMessage("", "", "", "", "", "", "mail@example.org");
    EXPECT_TRUE(m.Originator.empty());
    EXPECT_TRUE(m.Files.isEmpty());
    ASSERT_EQ(m.Recipients.size(), 1u);
    EXPECT_EQ(m.Recipients[0].Name, "mail@example.org");
    EXPECT_EQ(m.Recipients[0].Address, "SMTP:mail@example.org");

    // The arguments are, in order: subject, body, attachment, sender name, sender address,
    // recipient name, recipient address, as the asserts below confirm.
    m = BuildMailMessage("S", "B", "/tmp/a.zip", "Me", "me@example.org", "You", "you@example.org");
    ASSERT_EQ(m.Originator.size(), 1u);
    EXPECT_EQ(m.Originator[0].Name, "Me");
    EXPECT_EQ(m.Originator[0].Address, "SMTP:me@example.org");
    EXPECT_EQ(m.Recipients[0].Name, "You");
    EXPECT_EQ(m.Files, QStringList{"/tmp/a.zip"});
    EXPECT_EQ(m.Subject, "S");
    EXPECT_EQ(m.NoteText, "B");
}

TEST_F(SendMailSandbox, StartsXdgEmailWithoutWaitingAndReportsItsExitCode)
{
    // The real tool must be on the PATH, even though the launcher is faked.
    if (QStandardPaths::findExecutable("xdg-email").isEmpty())
        GTEST_SKIP() << "xdg-email missing";
    testsupport::FakeLauncher launcher;
    launcher.setExitCode(3);
    std::optional<int> result;
    SendMail("[Insert your subject here]", "Greetings", "", "", "", "", "mail@example.org", [&](int r) { result = r; });
    // Started, and not yet answered: the answer comes from the event loop.
    ASSERT_EQ(launcher.starts().size(), 1u);
    EXPECT_FALSE(result.has_value());
    // The first recorded element is left out; the rest are the arguments. The empty attachment and
    // the empty names add no arguments.
    EXPECT_EQ(launcher.starts()[0].mid(1), (QStringList{"--utf8", "--subject", "[Insert your subject here]", "--body",
                                                         "Greetings", "mail@example.org"}));
    // waitUntil keeps the event loop running for up to 5000 ms, which gives the exit callback a
    // chance to fire.
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, 3);
}
