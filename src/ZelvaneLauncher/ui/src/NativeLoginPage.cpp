/*
 * Gives the login page two native input checks, an email shape test and a password length test,
 * both run on the UTF-8 form of the script's text.
 */
#include "zelvane/UI/NativeLoginPage.h"

#include <array>
#include <utility>

#include <re2/re2.h>

#include "sciter/SciterText.h"
#include "zelvane/UI/ScriptMethod.h"

namespace zelvane {
namespace {

// Both bounds are inclusive and count UTF-8 bytes, not characters.
bool hasByteLengthBetween(const std::string& text, std::size_t shortest, std::size_t longest)
{
    return text.size() >= shortest && text.size() <= longest;
}

}

NativeLoginPage::NativeLoginPage(EngineHandle engineHandle) : engineHandle(std::move(engineHandle)) {}

const ScriptPassport* NativeLoginPage::getPassport()
{
    static const std::array methods{
        scriptMethod<&NativeLoginPage::isValidEmail>("isValidEmail"),
        scriptMethod<&NativeLoginPage::isValidPassword>("isValidPassword"),
    };
    static ScriptPassport passport = makeScriptPassport(methods);
    return withClassName(passport, "NativeLoginPage");
}

bool NativeLoginPage::isValidEmail(const std::u16string& text)
{
    // Compiled once; one RE2 pattern may be matched from several threads at a time.
    static const RE2 pattern("^\\S+@\\S+$");
    const std::string email = sciter::utf8FromUtf16(text);
    // Requires 3 to 256 bytes and non-space text on both sides of an "@". "a@b" passes and "a @b"
    // fails; since \S also matches "@", "a@b@c" passes too.
    return hasByteLengthBetween(email, 3, 256) && RE2::FullMatch(email, pattern);
}

bool NativeLoginPage::isValidPassword(const std::u16string& text)
{
    // Requires 10 to 128 bytes, so ten "é" characters count as 20 bytes and pass.
    return hasByteLengthBetween(sciter::utf8FromUtf16(text), 10, 128);
}

}
