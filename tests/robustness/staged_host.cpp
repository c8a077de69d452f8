/*
 * Builds one stage in a scratch folder and runs the child host against it, so later runs see what
 * earlier ones left.
 */
#include "staged_host.h"

namespace robust {

// m_dir must stay declared before m_paths, which reads its path.
StagedHost::StagedHost() : m_dir("robust"), m_paths(m_dir.Path()) { BuildStage(m_paths); }

dh::ProcessOutput StagedHost::Run(const std::string &mode, const std::string &args,
                                  DWORD msTimeout) const
{
    return dh::RunCaptured("\"" + dh::BinDir() + "\\robust_host.exe\" " + mode + " \"" +
                               m_paths.root + "\" " + args,
                           msTimeout);
}

}  // namespace robust
