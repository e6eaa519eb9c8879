// Until the frame screens arrive, the page shows the product mark and its title.
export function App() {
  return (
    <main
      style={{
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 16,
      }}
    >
      <img src="/zolan-logo.svg" alt="" width={96} height={96} />
      <h1 style={{ margin: 0, fontWeight: 600, fontSize: 28 }}>Varnoth</h1>
      <p style={{ margin: 0, fontWeight: 400, opacity: 0.7 }}>Enterprise data operator</p>
    </main>
  );
}
