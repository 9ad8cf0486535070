/* A library without the plug-in export, for the manager's refusal path. */
__attribute__((visibility("default"))) int NotAPlugin(void) { return 1; }
