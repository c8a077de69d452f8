// The child host robust_host.exe, run by a test against a stage of its own.
#pragma once
#include "fixture.h"
#include "stage.h"

namespace robust {

class StagedHost {
public:
    StagedHost();       // the scratch folder goes with it, dot-ending names too
    const StagePaths &Paths() const { return m_paths; }
    // robust_host MODE STAGE ARGS, to its end (or the time-out).
    dh::ProcessOutput Run(const std::string &mode, const std::string &args,
                          DWORD msTimeout = 110000) const;
private:
    dh::ScratchDir m_dir;
    StagePaths m_paths;
};

}  // namespace robust
