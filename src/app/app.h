// The application: command line, wiring of the platform systems, the start scene and the
// frame loop. main() only calls app_main().
#pragma once

int app_main(int argc, char** argv);
