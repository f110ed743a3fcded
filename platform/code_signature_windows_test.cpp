#include "platform/code_signature.hpp"
#include "platform/env.hpp"

#include <gtest/gtest.h>

namespace {

std::string fixture(char const* name)
{
    auto value = platform::env_var_os(name);
    return value ? *value : std::string();
}

TEST(CodeSignature, UnsignedTamperedAndMissingFilesAreRefused)
{
    struct Case {
        char const* variable;
        char const* reason;
    };
    Case const cases[] = {
        { "VELRO_ECHO_ARGS_EXE", "not signed" },
        { "VELRO_TAMPERED_EXE", "does not match its signature" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.variable);
        auto verified = platform::verify_code_signature(fixture(c.variable));
        ASSERT_FALSE(verified);
        EXPECT_NE(verified.error().find(c.reason), std::string::npos) << verified.error();
    }
    EXPECT_FALSE(platform::verify_code_signature("Z:/velro/no such file.exe"));
}

TEST(CodeSignature, IntactSignatureOfTheSameFileIsNotReadAsTampered)
{
    // Wine checks the digest and the signature but not the chain, so the throw-away signer passes
    // there; on Windows it fails for its untrusted root. Either way the digest matches.
    auto verified = platform::verify_code_signature(fixture("VELRO_SIGNED_EXE"));
    if (!verified) {
        EXPECT_EQ(verified.error().find("does not match"), std::string::npos) << verified.error();
    }
}

} // namespace
