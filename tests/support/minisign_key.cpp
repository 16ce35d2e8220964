/*
 * Drives the minisign tool to make a key pair in a temporary folder and to sign with it. Signing a
 * file leaves the signature beside it, while signing bytes goes through a scratch file that is
 * removed again. A failed run of the tool throws, so callers never get an empty signature for it.
 */
#include "support/minisign_key.hpp"

#include "sys/process/process.hpp"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillfrost_hub::testing {

namespace {

void run_minisign(const std::vector<std::string>& arguments)
{
    auto result = run_process({ .program = "minisign", .arguments = arguments });
    if (!result || !result->succeeded())
        throw std::runtime_error("minisign failed: " + (result ? result->standard_error : result.message()));
}

}

MinisignKey::MinisignKey()
    : m_public_key(m_folder / "key.pub")
    , m_secret_key(m_folder / "key.sec")
{
    // -W makes a key without a password, so neither this call nor later signing stops at a prompt.
    run_minisign({ "-G", "-W", "-p", m_public_key.string(), "-s", m_secret_key.string() });
}

std::string MinisignKey::public_key_file() const
{
    return read_file(m_public_key);
}

std::string MinisignKey::public_key() const
{
    auto text = public_key_file();
    // The key follows the first line break: with breaks at offsets 10 and 67, the key starts at 11
    // and is 56 characters long.
    auto second_line = text.find('\n') + 1;
    return text.substr(second_line, text.find('\n', second_line) - second_line);
}

void MinisignKey::sign_file(const std::filesystem::path& file, SignatureFormat format) const
{
    std::vector<std::string> arguments { "-S", "-s", m_secret_key.string(), "-m", file.string() };
    if (format == SignatureFormat::Legacy)
        arguments.push_back("-l");
    run_minisign(arguments);
}

std::string MinisignKey::sign(std::string_view data, SignatureFormat format, const std::string& trusted_comment) const
{
    // Shared by all keys and atomic, so calls from several threads, even on one key, get scratch
    // files of their own: data-0, data-1 and so on.
    static std::atomic<int> counter { 0 };
    auto file = m_folder / ("data-" + std::to_string(counter++));
    write_file(file, data);
    std::vector<std::string> arguments { "-S", "-s", m_secret_key.string(), "-m", file.string(), "-t", trusted_comment };
    if (format == SignatureFormat::Legacy)
        arguments.push_back("-l");
    run_minisign(arguments);
    auto signature = read_file(file.string() + ".minisig");
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".minisig");
    return signature;
}

}
