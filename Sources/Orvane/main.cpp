// Program entry of Orvane.

#include "AppIdentity.h"
#include "LineWriter.h"

int main(int, char**)
{
    const auto& identity = ov::AppIdentity::main();
    ov::writeStdoutLine("Orvane " + identity.shortVersion().value_or("0.1.0") + " (build " +
                        identity.bundleVersion().value_or("test") + ")");
    return 0;
}
