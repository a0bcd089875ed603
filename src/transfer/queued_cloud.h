#pragma once
// Where the resume of a cloud source puts each folder that still holds
// unsent files: below the platform folder its chosen folder went to.
#include <string>
#include <vector>

namespace ozmir::transfer {

// The folders chosen when the source was catalogued, found from the
// catalogue: parents of catalogued items that are not catalogued folders
// themselves ("" for the whole source).
std::vector<std::string> chosenRootsOf(const std::vector<std::string>& itemParents,
                                       const std::vector<std::string>& folderPaths);

// The path inside the destination remote for a resume folder: the chosen
// folder's name followed by the rest of the path ("" for the top).
std::string resumeDestination(const std::string& resumeFolder, const std::vector<std::string>& chosenRoots);

}  // namespace ozmir::transfer
