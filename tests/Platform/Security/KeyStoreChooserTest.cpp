#include "FileKeyStore.h"
#include "KeyStoreChooser.h"
#include "MemoryKeyStore.h"
#include "SecretServiceKeyStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ov {
namespace {

TEST(KeyStoreChooser, PrefersAnAnsweringSecretService)
{
    auto chosen = KeyStoreChooser::choose([] { return std::make_unique<MemoryKeyStore>(); }, "/unused");
    EXPECT_EQ(chosen->description(), "memory");
}

TEST(KeyStoreChooser, FallsBackToThePrivateFile)
{
    auto chosen = KeyStoreChooser::choose([] { return std::unique_ptr<KeyStore>(); }, "/tmp/orvane-keys");
    ASSERT_NE(dynamic_cast<FileKeyStore*>(chosen.get()), nullptr);
    EXPECT_EQ(dynamic_cast<FileKeyStore*>(chosen.get())->folder(), "/tmp/orvane-keys");
}

// The real libsecret path against a session bus that is not there: the
// connection fails fast and the chooser takes the file. The test sets the
// bus address for the library (the program itself reads no environment).
TEST(KeyStoreChooser, SecretServiceWithoutABusFallsBack)
{
    ASSERT_EQ(::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus", 1), 0);
    EXPECT_EQ(SecretServiceKeyStore::connect(2.0), nullptr);
    auto chosen = KeyStoreChooser::choose(
        [] { return std::unique_ptr<KeyStore>(SecretServiceKeyStore::connect(2.0)); }, "/tmp/orvane-keys");
    EXPECT_NE(dynamic_cast<FileKeyStore*>(chosen.get()), nullptr);
}

} // namespace
} // namespace ov
