// A module that loads but holds none of the functions the programs look for.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int tqm_test_empty_module()
{
    return 0;
}
