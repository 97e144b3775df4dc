/*
 * Looks the resource service up once, so derived procedures can use _resourceModule directly.
 */
#include "GameScripts/Procedure/ProcedureBase.h"

#include "platform/framework/ModuleRegistry.h"

namespace Procedure {

ProcedureBase::ProcedureBase() : _resourceModule(framework::ModuleRegistry::Get<packages::ResourceService>()) {}

}  // namespace Procedure
