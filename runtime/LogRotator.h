// Pruning of the log folder: when a new log file is begun, all but the newest few old files go.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

struct ILogRotator {
    virtual ~ILogRotator() = default;
    // Prunes the files "*<extension>" of `folder`.
    virtual void Rotate(const std::u16string& folder, const std::u16string& extension) = 0;
};

class CLogRotatorBase : public ILogRotator {
public:
    explicit CLogRotatorBase(std::u16string extension) : m_extension(std::move(extension)) {}
    const std::u16string& GetExtension() const { return m_extension; }

protected:
    std::u16string m_extension;
};

// Keeps the newest `keep` files in the order of LogFileNameLess and deletes the rest.
class CStdLogRotator : public CLogRotatorBase {
public:
    CStdLogRotator(std::u16string extension, LONG keep) : CLogRotatorBase(std::move(extension)), m_keep(keep) {}
    void Rotate(const std::u16string& folder, const std::u16string& extension) override;

private:
    LONG m_keep;
};

// The number after the last underscore of a log file name: its leading decimal digits, 0 when there are
// none (the extension does not take part).
DWORD LogFileNumber(std::u16string_view name);
// Log file order: by the text before the last underscore (ordinal, UTF-16 code units), then by the number
// after it, so that "..._9" sorts before "..._10".
bool LogFileNameLess(std::u16string_view a, std::u16string_view b);
