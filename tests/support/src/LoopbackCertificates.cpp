#include "zelvane/testing/LoopbackCertificates.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace zelvane::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// One week in seconds: 7 × 24 × 60 × 60 = 604800.
constexpr long validSeconds = 7 * 24 * 60 * 60;

// Throws with OpenSSL's last error when `succeeded` is false.
void check(bool succeeded, const char* step)
{
    if (!succeeded) {
        // ERR_error_string_n truncates to the buffer's 256 bytes.
        char reason[256] = "";
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        throw std::runtime_error(std::string("cannot make the loopback certificates: ") + step + ": " + reason);
    }
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "a P-256 key");
    return key;
}

// A random serial number of 64 bits: every run makes new certificates under the same names, and
// some clients refuse two certificates of one issuer with one serial.
void setRandomSerial(X509* certificate)
{
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
    // BN_RAND_TOP_ANY lets the top bit be zero, so a serial can have fewer than 64 significant
    // bits.
    check(serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "a serial number");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr, "a serial number");
}

void setCommonName(X509_NAME* name, const std::string& commonName)
{
    // A length of -1 takes the string up to its terminator, and a location of -1 appends the entry
    // to the name.
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                     -1, -1, 0) == 1,
          "a name");
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // The issuer and subject are both given to the context, so "hash" can be computed from the
    // certificate's key and "keyid" from the issuer's.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, value);
    // X509_add_ext stores its own copy, so the local extension is freed before the result is
    // checked, whichever way the add went.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, value);
}

// A certificate for `key` named `commonName`, valid from a minute ago (clocks of a busy
// machine) for a week, without its extensions and signature yet.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName)
{
    Certificate certificate(X509_new(), &X509_free);
    check(certificate && X509_set_version(certificate.get(), X509_VERSION_3) == 1, "a certificate");
    setRandomSerial(certificate.get());
    // notBefore is now minus 60 s and notAfter is now plus 604800 s, both in GMT.
    check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validSeconds) != nullptr,
          "the validity");
    check(X509_set_pubkey(certificate.get(), key) == 1, "the public key");
    setCommonName(X509_get_subject_name(certificate.get()), commonName);
    return certificate;
}

Certificate authorityCertificate(EVP_PKEY* key)
{
    Certificate certificate = newCertificate(key, "Zelvane loopback test authority");
    // The authority is self-issued: its issuer name is its own subject name.
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get())) == 1, "the issuer");
    addExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's authority key identifier ("keyid:always") is taken from this
    // identifier, so the authority needs one.
    addExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "the authority's signature");
    return certificate;
}

Certificate serverCertificate(EVP_PKEY* key, X509* authority, EVP_PKEY* authorityKey)
{
    // The common name only labels the certificate; the addresses clients match against are in the
    // subject alternative names added below.
    Certificate certificate = newCertificate(key, "127.0.0.1");
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(authority)) == 1, "the issuer");
    // Extensions use the authority as the issuer, so the authority key identifier refers to its
    // key.
    addExtension(certificate.get(), authority, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), authority, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), authority, NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), authority, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(certificate.get(), authority, NID_authority_key_identifier, "keyid:always");
    // The server certificate is signed with the authority's key, not its own.
    check(X509_sign(certificate.get(), authorityKey, EVP_sha256()) > 0, "the server's signature");
    return certificate;
}

using File = std::unique_ptr<BIO, decltype(&BIO_free)>;

File openForWriting(const std::filesystem::path& path)
{
    // The BIO closes the file when the pointer is freed, at the end of the full expression in each
    // writer below.
    File file(BIO_new_file(path.c_str(), "w"), &BIO_free);
    check(file != nullptr, path.c_str());
    return file;
}

void writeCertificate(const std::filesystem::path& path, X509* certificate)
{
    check(PEM_write_bio_X509(openForWriting(path).get(), certificate) == 1, path.c_str());
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key)
{
    // No cipher and no password are given, so the key is written unencrypted.
    check(PEM_write_bio_PrivateKey(openForWriting(path).get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          path.c_str());
}

}

LoopbackCertificates::LoopbackCertificates()
{
    // The authority has to exist before the server certificate, which is signed with the
    // authority's key; the files are written only after both certificates are complete.
    const Key authorityKey = newKey();
    const Certificate authority = authorityCertificate(authorityKey.get());
    const Key serverKey = newKey();
    const Certificate server = serverCertificate(serverKey.get(), authority.get(), authorityKey.get());
    writeCertificate(authorityFile(), authority.get());
    writeCertificate(certificateFile(), server.get());
    writeKey(keyFile(), serverKey.get());
}

const LoopbackCertificates& LoopbackCertificates::shared()
{
    // A function-local static is built once, on first call, and the C++ language makes that
    // initialization thread-safe.
    static const LoopbackCertificates certificates;
    return certificates;
}

}
