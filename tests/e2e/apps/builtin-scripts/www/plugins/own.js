window.ownScriptLoaded = true;
