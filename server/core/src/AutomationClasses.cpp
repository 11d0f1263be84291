/*
 * Lists the creatable automation classes with their class ids, names and creation functions. Each
 * creation function is an instance of one template, which makes the object and turns an exception
 * from its construction into error information under that class's id.
 */
#include "core/DirvexModule.h"

#include "CABCommand.h"
#include "CABDistributors.h"
#include "CABEntries.h"
#include "CABProvider.h"
#include "CABProviders.h"
#include "CABSchema.h"
#include "CABServer.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {
namespace {

// A class whose construction starts the server fails to be made, and
// leaves no server behind, when a driver cannot start; the reason becomes
// the error information.
template <class T>
HRESULT create(REFIID riid, void** object) {
    return platform::createAs<T>(riid, object, [] {
        try {
            // Rethrows the exception being handled in order to sort it by type, so this function
            // may run only while a catch block is active; with no current exception, a bare throw
            // ends the program.
            throw;
        } catch (const std::exception& e) {
            return reportMethodFailure({T::kClassId, IID_NULL}, ansiToWide(e.what()));
        } catch (...) {
            // An exception not derived from std::exception carries no readable text, so the
            // general text for AB_E_INTERNAL stands in.
            return reportMethodFailure({T::kClassId, IID_NULL}, errorText(AB_E_INTERNAL));
        }
    });
}

}  // namespace
}  // namespace dirvex

std::vector<platform::ClassEntry> automationClasses() {
    using namespace dirvex;
    // An entry, provider or command made from this table has no model object yet. Its methods then
    // fail through modelOf with "Object not initialized"; working ones come from newObject.
    return {
        {CLSID_ABServer, "ABServer", create<CABServer>},
        {CLSID_ABEntry, "ABEntry", create<CABEntry>},
        {CLSID_ABProviders, "ABProviders", create<CABProviders>},
        {CLSID_ABEntries, "ABEntries", create<CABEntries>},
        {CLSID_ABProvider, "ABProvider", create<CABProvider>},
        {CLSID_ABOpen, "ABOpen", create<CABOpen>},
        {CLSID_ABClose, "ABClose", create<CABClose>},
        {CLSID_ABLookForProviders, "ABLookForProviders", create<CABLookForProviders>},
        {CLSID_ABDownload, "ABDownload", create<CABDownload>},
        {CLSID_ABUpload, "ABUpload", create<CABUpload>},
        {CLSID_ABDistributors, "ABDistributors", create<CABDistributors>},
        {CLSID_ABSchema, "ABSchema", create<CABSchema>},
        {CLSID_ABPropDef, "ABPropDef", create<CABPropDef>},
    };
}
