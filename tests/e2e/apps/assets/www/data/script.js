window.loadedScript = true;
