/*
 * Declares a plugin class that names itself through LTN_PLUGIN_CLASS.
 */
#pragma once
class Greeter : public LTNPlugin {
    LTN_PLUGIN_CLASS(Greeter)
};
