// Operations on a tag tree: the common-factor optimiser, inheritance fixing
// and the writer of resources XML files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "resdb/parse.h"

namespace kr {

class OutputFile;

// Optimises `tag`, its following siblings and all their descendants. What
// the tree describes stays as it is: every resource's effective values and
// path, and, for a DAT file that describes one resource twice, which of the
// descriptions its lookup finds (the tags holding its items are not split).
void xmlOptimizeCommonFactor(Tag* tag);

// Removes inherited values and turns composed paths back into their written
// form; a path attribute on the root is kept.
void resourceTreeFixInheritances(std::unique_ptr<Tag>& tree);

// Writes `tag` and its subtree at `depth`, with the comments that stood
// with each tag; depth 0 writes the XML declaration and the document type
// first. Values are written as XML references where they need to be, so that
// they read back unchanged by the reader and by any XML parser. False when a
// write failed.
bool treeXmlGenerate(int depth, const Tag* tag, OutputFile& out);

// Writes the tree as a file (atomically replaced). 0, or -16 when the file
// cannot be written.
int xmlGenerateFile(std::string_view fileName, const Tag* tree);

}  // namespace kr
