#pragma once

// Whether Qt can open the display the program is about to open. Without one,
// Qt ends the process with an abort and a hint about reinstalling; this finds
// out first, the way Qt would choose its platform, and says plainly which
// setting points where.

#include <string>

namespace Platform {

// One line for the user naming what does not answer; empty when a platform Qt
// would try answers, or when Qt is told to use one that needs no display. Reads
// the environment, and the command line for Qt's -platform, -display and
// -platformpluginpath.
#ifdef _WIN32
inline std::string DisplayProblem(int, const char *const *)
{
    return {};
}
#else
std::string DisplayProblem(int argc, const char *const *argv);
#endif

} // namespace Platform
