// Archive classification: what kind of DAT file an archive is.
#pragma once

#include <string>
#include <string_view>

namespace kr {

// A classification code: the type of the first entry that is not binary (1
// when none), plus 10 for second-version archives; or a negative result code,
// and when the file cannot be read, why in words in `failure`.
int krClassifyDat(std::string_view path, std::string* failure = nullptr);
int krClassify(std::string_view path);

// The name `kr -c` prints for a classification code.
std::string className(int code);

}  // namespace kr
